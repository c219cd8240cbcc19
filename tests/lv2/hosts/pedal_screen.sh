# Sourced by the tests that look at the pedal's page on a virtual display and drive it with the
# real pointer: whether the pedal is painted at a place on the screen, and a pointer drag.
# Needs ImageMagick's import and convert, and xdotool.

# pedal_shows X Y: true when the page's plain ember paint fills the area right of the title at
# page point (400, 50), below the preset bar, of an editor whose top-left corner is at X Y on
# the screen.
pedal_shows() {
    local shot="$scratch/probe.png"
    import -window root "$shot" 2>/dev/null || return 1
    local rgb
    rgb=$(convert "$shot" -crop "160x40+$(($1 + 400))+$(($2 + 50))" +repage \
        -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info:) || return 1
    awk -v rgb="$rgb" 'BEGIN { split(rgb, c, " "); exit !(c[1] > 0.3 && c[1] > c[2] + 0.12 && c[1] > c[3] + 0.15) }'
}

# drag_up X Y PIXELS: a real pointer drag, pressed at X Y and moved up by PIXELS in steps.
drag_up() {
    local step
    xdotool mousemove "$1" "$2" mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove "$1" $(($2 - $3 * step / 8))
        sleep 0.05
    done
    xdotool mouseup 1
}
