// Reference for the start-up benchmark: the least a WebKitGTK program can do
// to show a page: one window, one web view, one static page, nothing else.
// Like the real program it lets WebKitWebDriver attach when started by one.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

static const char kPage[] =
    R"(<!DOCTYPE html><html lang="en"><head><meta charset="UTF-8"><title>Bare</title>
<style>body{margin:0;font-family:sans-serif}header{height:60px;background:#10b981;color:#fff;padding:0 20px;
display:flex;align-items:center}main{padding:20px;text-align:center;color:#64748b}</style></head>
<body><header><h1>Bare WebKitGTK window</h1></header><main><h2>No feeds yet</h2></main></body></html>)";

static WebKitWebView* view;

static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return view; }

static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  const bool automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "is-controlled-by-automation", automation, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, kPage, "http://bare.invalid/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
