# `cmake --install` puts the two bundles and the CLAP module where hosts look for them.
#
# Linux: with no prefix given, into the user's own plug-in folders, ~/.lv2, ~/.vst3 and ~/.clap,
# which every host searches without any set-up; with a prefix (at configure time or with
# `cmake --install DIR --prefix P`), into P/lib/lv2, P/lib/vst3 and P/lib/clap, the system-wide
# layout. Windows: into P/LV2, P/VST3 and P/CLAP, the layout under "Common Files". The CLAP module
# goes with what lies beside it: the editor's helper program or WebView2 loader, and its page's
# folder.
#
# The VST 3 factory presets go where hosts look for presets of this vendor and plug-in:
# ~/.vst3/presets/Vantle.AUDIO/Torvix Overdrive/ for the user, P/share/vst3/presets/... under a
# prefix (the system-wide /usr/share/vst3/presets layout), and P/VST3 Presets/... in the Windows
# tree (the layout under the all-users data folder).
#
# The Linux standalone program goes to bin/torvix-overdrive with its window's helper and page in
# lib/torvix-overdrive/ (where it looks for them, from its own path), its desktop entry, icon and
# manual page under share/: under the prefix, or under ~/.local for the user. The Windows program's
# folder (the program, its page and the WebView2 loader) goes to P/Vantle.AUDIO/Torvix Overdrive,
# the layout under Program Files.
#
# The choice is made when the install runs, since --prefix replaces the prefix only then.
if(WIN32)
  set(TORVIX_USER_PREFIX "")
  set(lv2_dirs LV2 LV2)
  set(vst3_dirs VST3 VST3)
  set(clap_dirs CLAP CLAP)
  set(preset_dirs "VST3 Presets" "VST3 Presets")
else()
  set(TORVIX_USER_PREFIX "$ENV{HOME}")
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX "${TORVIX_USER_PREFIX}" CACHE PATH "Install prefix" FORCE)
  endif()
  set(lv2_dirs .lv2 lib/lv2)
  set(vst3_dirs .vst3 lib/vst3)
  set(clap_dirs .clap lib/clap)
  set(preset_dirs .vst3/presets share/vst3/presets)
endif()

list(GET lv2_dirs 0 user_lv2)
list(GET lv2_dirs 1 prefix_lv2)
list(GET vst3_dirs 0 user_vst3)
list(GET vst3_dirs 1 prefix_vst3)
list(GET clap_dirs 0 user_clap)
list(GET clap_dirs 1 prefix_clap)
list(GET preset_dirs 0 user_presets)
list(GET preset_dirs 1 prefix_presets)
install(CODE "
  if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${TORVIX_USER_PREFIX}\")
    set(torvix_lv2_dir ${user_lv2})
    set(torvix_vst3_dir ${user_vst3})
    set(torvix_clap_dir ${user_clap})
    set(torvix_preset_dir \"${user_presets}\")
    set(torvix_program_root .local/)
  else()
    set(torvix_lv2_dir ${prefix_lv2})
    set(torvix_vst3_dir ${prefix_vst3})
    set(torvix_clap_dir ${prefix_clap})
    set(torvix_preset_dir \"${prefix_presets}\")
    set(torvix_program_root \"\")
  endif()")
install(DIRECTORY ${TORVIX_LV2_BUNDLE} DESTINATION "\${torvix_lv2_dir}" USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${TORVIX_VST3_BUNDLE} DESTINATION "\${torvix_vst3_dir}" USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${TORVIX_CLAP_FOLDER}/ DESTINATION "\${torvix_clap_dir}" USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${TORVIX_VST3_PRESETS}/
        DESTINATION "\${torvix_preset_dir}/Vantle.AUDIO/Torvix Overdrive"
        FILES_MATCHING PATTERN "*.vstpreset")

if(TARGET torvix_standalone_program AND NOT WIN32)
  install(PROGRAMS $<TARGET_FILE:torvix_standalone_program>
          DESTINATION "\${torvix_program_root}bin")
  install(PROGRAMS $<TARGET_FILE:torvix_editor_helper>
          DESTINATION "\${torvix_program_root}lib/torvix-overdrive")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/bundles/editor/
          DESTINATION "\${torvix_program_root}lib/torvix-overdrive/vantle-torvix-overdrive")
  set(program_room ${PROJECT_SOURCE_DIR}/standalone/linux)
  install(FILES ${program_room}/torvix-overdrive.desktop
          DESTINATION "\${torvix_program_root}share/applications")
  install(FILES ${program_room}/torvix-overdrive.svg
          DESTINATION "\${torvix_program_root}share/icons/hicolor/scalable/apps")
  install(FILES ${TORVIX_STANDALONE_MAN} DESTINATION "\${torvix_program_root}share/man/man1")
endif()

if(TARGET torvix_standalone_program AND WIN32)
  install(DIRECTORY ${TORVIX_STANDALONE_FOLDER}/ DESTINATION "Vantle.AUDIO/Torvix Overdrive"
          USE_SOURCE_PERMISSIONS)
endif()
