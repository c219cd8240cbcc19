#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "editor/linux/frame.h"
#include "editor/linux/helper/helper.h"
#include "editor/link_rules.h"
#include "editor/linux/helper/links.h"

namespace {

const int HELPER_WRITE_MS = 1000;
const guint HELPER_QUEUE_MAX = 1024; // texts held for a page that has not spoken yet
const char HELPER_CHANNEL[] = "torvix";

// Plug-in to page: the text becomes the data of a message event on the page's window, passed as
// an argument so no text is ever parsed as script.
const char HELPER_DISPATCH[] =
    "window.dispatchEvent(new MessageEvent('message', {data: text})); return 0;";

typedef struct Helper {
    int fd;
    GtkWidget *window; // the GtkPlug, or a top-level window
    WebKitWebView *view;
    char *page_uri; // the file: URI of index.html, percent-encoded
    FrameReader reader;
    GPtrArray *queue; // texts for the page until it first speaks
    bool page_ready;  // the page has sent a text since its document was committed
    int width;        // the size the editor last asked for
    int height;
    int status;
} Helper;

void helper_quit(Helper *helper, int status)
{
    if (helper->status < 0) {
        helper->status = status;
        if (gtk_main_level() > 0) {
            gtk_main_quit();
        }
    }
}

void helper_send(Helper *helper, char channel, const char *text)
{
    if (!frame_write(helper->fd, channel, text, strlen(text), HELPER_WRITE_MS)) {
        helper_quit(helper, 1); // the editor is gone or stuck: nothing more can reach it
    }
}

void helper_dispatch(Helper *helper, const char *text)
{
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "text", g_variant_new_string(text));
    webkit_web_view_call_async_javascript_function(helper->view, HELPER_DISPATCH, -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

// A text for the page: passed on once the page listens, held (a bounded number) until then.
void helper_to_page(Helper *helper, const char *text)
{
    if (!g_utf8_validate(text, -1, nullptr)) {
        return;
    }
    if (helper->page_ready) {
        helper_dispatch(helper, text);
    } else if (helper->queue->len < HELPER_QUEUE_MAX) {
        g_ptr_array_add(helper->queue, g_strdup(text));
    }
}

// Embedded, the plug's size is the embedder's to set, and a host's plain window never sets it
// (GTK's own resize leaves it as it was): the plug resizes its X window itself.
gboolean helper_apply_size(gpointer data)
{
    Helper *helper = (Helper *)data;
    GdkWindow *own = helper->window != nullptr ? gtk_widget_get_window(helper->window) : nullptr;
    if (own != nullptr && GTK_IS_PLUG(helper->window)) {
        XResizeWindow(GDK_WINDOW_XDISPLAY(own), GDK_WINDOW_XID(own), (unsigned)helper->width,
                      (unsigned)helper->height);
    }
    return G_SOURCE_REMOVE;
}

// An embedder that wraps a foreign X window in its own toolkit (jalv's GTK through suil) sizes
// it from the window's WM_NORMAL_HINTS: the minimum and base sizes there, or else the window's
// geometry when it got the id. The plug's own hints say the size it asks for, from the first
// moment on: before the page is in it, GTK would announce an empty window's 1 x 1 and the host's
// window would stay that small.
void helper_hint_size(GtkWidget *window, int width, int height)
{
    GdkGeometry geometry = {};
    geometry.min_width = geometry.base_width = width;
    geometry.min_height = geometry.base_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry,
                                  (GdkWindowHints)(GDK_HINT_MIN_SIZE | GDK_HINT_BASE_SIZE));
}

void helper_control(Helper *helper, const char *text)
{
    int width, height;
    char extra;
    if (strcmp(text, FRAME_QUIT) == 0) {
        helper_quit(helper, 0);
    } else if (sscanf(text, FRAME_SIZE " %d %d%c", &width, &height, &extra) == 2 && width > 0 &&
               height > 0 && width <= 16384 && height <= 16384) {
        helper->width = width;
        helper->height = height;
        gtk_widget_set_size_request(GTK_WIDGET(helper->view), width, height);
        helper_hint_size(helper->window, width, height);
        gtk_window_set_default_size(GTK_WINDOW(helper->window), width, height);
        gtk_window_resize(GTK_WINDOW(helper->window), width, height);
        // After GTK's own layout pass, which would otherwise size the window back.
        g_idle_add_full(G_PRIORITY_LOW, helper_apply_size, helper, nullptr);
    }
}

gboolean helper_socket_ready(gint fd, GIOCondition condition, gpointer data)
{
    (void)condition;
    Helper *helper = (Helper *)data;
    FrameStatus status = frame_reader_fill(&helper->reader, fd);
    char channel;
    char *text;
    size_t length;
    FrameStatus next;
    while ((next = frame_reader_next(&helper->reader, &channel, &text, &length)) == FRAME_READY) {
        if (strlen(text) != length) {
            continue;
        }
        if (channel == FRAME_PAGE) {
            helper_to_page(helper, text);
        } else {
            helper_control(helper, text);
        }
    }
    if (status == FRAME_CLOSED || status == FRAME_BROKEN || next == FRAME_BROKEN) {
        helper_quit(helper, 0); // the host is gone: nobody is left to show the page to
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// Page to plug-in. Only our own page may speak: a text from any other document is dropped.
void helper_page_message(WebKitUserContentManager *manager, WebKitJavascriptResult *result,
                         gpointer data)
{
    (void)manager;
    Helper *helper = (Helper *)data;
    const char *uri = webkit_web_view_get_uri(helper->view);
    JSCValue *value = webkit_javascript_result_get_js_value(result);
    if (uri == nullptr || strcmp(uri, helper->page_uri) != 0 || !jsc_value_is_string(value)) {
        return;
    }
    char *text = jsc_value_to_string(value);
    helper_send(helper, FRAME_PAGE, text);
    g_free(text);
    if (!helper->page_ready) {
        helper->page_ready = true;
        for (guint i = 0; i < helper->queue->len; ++i) {
            helper_dispatch(helper, (const char *)g_ptr_array_index(helper->queue, i));
        }
        g_ptr_array_set_size(helper->queue, 0);
    }
}

// A new document has no listener yet, and the editor ends the old document's open gestures.
void helper_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data)
{
    (void)view;
    Helper *helper = (Helper *)data;
    if (event == WEBKIT_LOAD_COMMITTED) {
        helper->page_ready = false;
        helper_send(helper, FRAME_CONTROL, FRAME_PAGE_RESET);
    }
}

gboolean helper_decide_policy(WebKitWebView *view, WebKitPolicyDecision *decision,
                              WebKitPolicyDecisionType type, gpointer data)
{
    (void)view;
    Helper *helper = (Helper *)data;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    LinksRoute route = links_route(uri, helper->page_uri);
    if (route == LINKS_PROCEED && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (route == LINKS_OUT) {
        helper_link_open(uri);
    }
    return TRUE;
}

void helper_web_process_gone(WebKitWebView *view, WebKitWebProcessTerminationReason reason,
                             gpointer data)
{
    (void)view;
    (void)reason;
    fprintf(stderr, "torvix-editor: the web engine ended; closing the editor\n");
    helper_quit((Helper *)data, 1);
}

void helper_window_destroyed(GtkWidget *window, gpointer data)
{
    (void)window;
    Helper *helper = (Helper *)data;
    helper->window = nullptr;
    helper_quit(helper, 0);
}

} // namespace

namespace {

gboolean helper_no_context_menu(WebKitWebView *view, WebKitContextMenu *menu, GdkEvent *event,
                                WebKitHitTestResult *hit, gpointer data)
{
    (void)view, (void)menu, (void)event, (void)hit, (void)data;
    return TRUE; // reload, inspect and "open in new window" are not the page's to offer
}

WebKitWebView *helper_new_view(Helper *helper)
{
    WebKitUserContentManager *manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-received::torvix", G_CALLBACK(helper_page_message),
                     helper);
    webkit_user_content_manager_register_script_message_handler(manager, HELPER_CHANNEL);
    // Ephemeral: the page keeps nothing on disk; its news lives in the plug-in's store.
    WebKitWebContext *context = webkit_web_context_new_ephemeral();
    WebKitWebView *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                       "user-content-manager", manager, nullptr));
    g_object_unref(context);
    g_object_unref(manager);
    WebKitSettings *settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    // A flat page draws in software at no cost, and GL inside a window embedded in another
    // program's window is where drivers and hosts disagree.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(helper_decide_policy), helper);
    g_signal_connect(view, "load-changed", G_CALLBACK(helper_load_changed), helper);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(helper_web_process_gone), helper);
    g_signal_connect(view, "context-menu", G_CALLBACK(helper_no_context_menu), helper);
    return view;
}

// The plug embeds itself into the host's window; a plain host window does not speak XEmbed and
// never maps its client, so the plug maps itself.
unsigned long helper_open_window(Helper *helper, const HelperOptions *options)
{
    GtkWidget *window = options->parent != 0 ? gtk_plug_new((Window)options->parent)
                                             : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    helper->window = window;
    g_signal_connect(window, "destroy", G_CALLBACK(helper_window_destroyed), helper);
    gtk_window_set_default_size(GTK_WINDOW(window), options->width, options->height);
    helper_hint_size(window, options->width, options->height);
    if (options->parent == 0) {
        gtk_window_set_title(GTK_WINDOW(window), "Torvix Overdrive");
    }
    gtk_widget_show(window);
    GdkWindow *own = gtk_widget_get_window(window);
    if (own == nullptr) {
        return 0;
    }
    if (options->parent != 0) {
        gdk_window_show(own);
    }
    // The host looks at the window as soon as it has the id: the size and hints must have
    // reached the X server by then, not wait in this connection's buffer.
    gdk_display_sync(gtk_widget_get_display(window));
    return (unsigned long)gdk_x11_window_get_xid(own);
}

// The page's file: URI; false when the path cannot be made a URI.
bool helper_locate_page(Helper *helper, const char *page)
{
    helper->page_uri = g_filename_to_uri(page, nullptr, nullptr);
    return helper->page_uri != nullptr;
}

void helper_free(Helper *helper)
{
    if (helper->window != nullptr) {
        gtk_widget_destroy(helper->window);
    }
    frame_reader_free(&helper->reader);
    g_ptr_array_free(helper->queue, TRUE);
    g_free(helper->page_uri);
}

} // namespace

int helper_run(const HelperOptions *options)
{
    Helper helper = {};
    helper.fd = options->fd;
    helper.status = -1;
    helper.queue = g_ptr_array_new_with_free_func(g_free);
    frame_reader_init(&helper.reader);
    g_unix_set_fd_nonblocking(options->fd, TRUE, nullptr);
    if (!helper_locate_page(&helper, options->page)) {
        helper_free(&helper);
        return 1;
    }
    // The window is reported before the web engine starts, so the host's wait stays short.
    unsigned long xid = helper_open_window(&helper, options);
    char report[40];
    snprintf(report, sizeof report, FRAME_WINDOW " %lu", xid);
    if (xid == 0 ||
        !frame_write(options->fd, FRAME_CONTROL, report, strlen(report), HELPER_WRITE_MS)) {
        helper_free(&helper);
        return 1;
    }
    helper.view = helper_new_view(&helper);
    gtk_widget_set_size_request(GTK_WIDGET(helper.view), options->width, options->height);
    gtk_container_add(GTK_CONTAINER(helper.window), GTK_WIDGET(helper.view));
    gtk_widget_show_all(helper.window);
    g_unix_fd_add(options->fd, (GIOCondition)(G_IO_IN | G_IO_HUP | G_IO_ERR), helper_socket_ready,
                  &helper);
    webkit_web_view_load_uri(helper.view, helper.page_uri);
    gtk_main();
    helper_free(&helper);
    return helper.status > 0 ? 1 : 0;
}
