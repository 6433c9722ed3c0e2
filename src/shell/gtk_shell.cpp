// GTK 3 + WebKitGTK backend of the window shell. A GtkApplication keeps one
// instance per desktop session: a second start hands its argument over D-Bus
// to the first, which raises its window, and ends.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "shell/builtin_ops.hpp"
#include "shell/open_requests.hpp"
#include "shell/page_bridge_script.hpp"
#include "shell/shell.hpp"
#include "shell/web_process_recovery.hpp"
#include "shell/web_settings.hpp"

namespace quorvel {

namespace {

constexpr const char* kScheme = "quorvel";
constexpr const char* kOrigin = "quorvel://app";
constexpr const char* kMessageHandler = "quorvel";

struct Shell {
  const AppConfig* config = nullptr;
  std::optional<CommandBridge> commands;  // the host's and the shell's, by name
  BuiltinContext builtins;
  std::string key;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  WebProcessRecovery recovery;
  bool reloading_after_end = false;  // a recovery reload has not finished yet
  OpenRequests open_requests;
  PageLoads loads;                     // the page loads whose calls are still answered
  guint trim_source = 0;               // the pending give-back of freed heap memory, if any
  std::optional<std::string> refusal;  // why this instance does not run, if it does not
};

// The developer switch: web inspector and the browser's context menu.
bool developer_tools_on() {
  const char* value = std::getenv("QUORVEL_DEVTOOLS");
  return value != nullptr && std::string_view(value) == "1";
}

// QUORVEL_START_TRACE=FILE: the window's start-up steps and the page's
// requests and calls, appended to FILE in ms since the epoch (the page's
// performance.timeOrigin is on the same clock), to see where a start's
// milliseconds go without a debugger slowing it down.
FILE* trace_file() {
  static FILE* const out = [] {
    const char* file = std::getenv("QUORVEL_START_TRACE");
    return file && file[0] ? std::fopen(file, "a") : nullptr;
  }();
  return out;
}

void trace(const char* what, std::string_view detail = {}) {
  FILE* out = trace_file();
  if (!out) return;
  std::fprintf(out, "%.3f %s %.*s\n", static_cast<double>(g_get_real_time()) / 1000.0, what,
               static_cast<int>(detail.size()), detail.data());
  std::fflush(out);
}

std::string random_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) continue;  // EINTR
    got += static_cast<std::size_t>(n);
  }
  static const char* const kHex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

bool is_own_origin(const char* uri) {
  const std::string_view origin(kOrigin);
  return uri != nullptr &&
         std::string_view(uri).substr(0, origin.size() + 1) == std::string(origin) + "/";
}

// XDG_STATE_HOME (or ~/.local/state) joined with the identifier: the web
// view's own profile, kept apart from the user's document.
std::string profile_dir(const std::string& identifier, const char* variable, const char* fallback) {
  if (const char* base = std::getenv(variable); base && base[0] == '/')
    return std::string(base) + "/" + identifier;
  return std::string(g_get_home_dir()) + "/" + fallback + "/" + identifier;
}

// The response's body is the text itself, without a copy.
void serve_bytes(WebKitURISchemeRequest* request, std::string text, const char* mime_type) {
  auto* bytes = new std::string(std::move(text));
  g_autoptr(GBytes) body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, mime_type);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve_embedded_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const AppConfig& config = *shell->config;
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  trace("request", path ? path : "");
  if (const auto call = is_own_origin(uri) && path ? answer_request(path) : std::nullopt) {
    if (auto json = shell->loads.take(call->first, call->second))
      return serve_bytes(request, std::move(*json), "application/json");
  }
  std::optional<Asset> asset;
  if (is_own_origin(uri) && path) {
    asset = load_asset(config.files, config.file_count, path, config.window.start_document);
  }
  if (!asset) {
    static const char kNotFound[] = "Not Found";
    g_autoptr(GInputStream) stream =
        g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1, nullptr);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, sizeof kNotFound - 1);
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
    webkit_uri_scheme_request_finish_with_response(request, response);
    return;
  }
  serve_bytes(request, std::move(asset->bytes), asset->mime_type.c_str());
  trace("answered", path);
}

// Commands build their answers on threads of their own, and glibc keeps
// the pages their heaps freed; two seconds after answers have gone out, they
// go back to the system (measured: about 1 to 1.5 MiB of the host's anonymous
// memory with 20 feeds shown, for one walk over the free lists; answers that
// keep coming get one such walk every two seconds).
void trim_heap_after_answers(Shell* shell) {
  if (shell->trim_source != 0) return;
  shell->trim_source = g_timeout_add_seconds(
      2,
      [](gpointer data) -> gboolean {
        static_cast<Shell*>(data)->trim_source = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      shell);
}

// A call's way back to the page: the reply to the message that carried it,
// and the script context its answer is made in. Given and released on the
// main thread; released unanswered, WebKit replies undefined.
struct MessageReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};
using MessageReplyPtr = std::shared_ptr<MessageReply>;

MessageReplyPtr hold_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto* held =
      new MessageReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
  // The last holder may be a command's thread.
  return MessageReplyPtr(held, [](MessageReply* held) {
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* held = static_cast<MessageReply*>(data);
          webkit_script_message_reply_unref(held->reply);
          g_object_unref(held->context);
          delete held;
          return G_SOURCE_REMOVE;
        },
        held);
  });
}

struct PendingAnswer {
  Shell* shell;
  std::string load;
  long long id;
  MessageReplyPtr reply;
  bool ok;
  std::string json;
};

// Answers a call by its message's reply, [ok, JSON text], or [ok] alone for
// a large answer, which waits for the page's fetch; only while the page load
// that made the call is there. Callable from any thread, runs on the main one.
void post_reply(Shell* shell, const std::string& load, long long id, MessageReplyPtr reply,
                const Outcome& outcome) {
  const JsonText* written = outcome.ok ? std::get_if<JsonText>(&outcome.result) : nullptr;
  auto* pending = new PendingAnswer{shell,      load,
                                    id,         std::move(reply),
                                    outcome.ok, written ? written->text : outcome.reply_json()};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<PendingAnswer*>(data);
        Shell* shell = pending->shell;
        MessageReply& reply = *pending->reply;
        g_autoptr(JSCValue) value = nullptr;
        if (pending->json.size() > kLargestRepliedAnswer) {
          if (shell->loads.park(pending->load, pending->id, std::move(pending->json)))
            value = jsc_value_new_array(reply.context, G_TYPE_BOOLEAN, pending->ok, G_TYPE_NONE);
        } else if (shell->loads.is_open(pending->load)) {
          value = jsc_value_new_array(reply.context, G_TYPE_BOOLEAN, pending->ok, G_TYPE_STRING,
                                      pending->json.c_str(), G_TYPE_NONE);
        }
        if (value) webkit_script_message_reply_return_value(reply.reply, value);
        if (trace_file()) trace("replied", std::to_string(pending->id));
        trim_heap_after_answers(shell);
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<PendingAnswer*>(data); });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* message_reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Only the program's own page may call, and only with this run's key.
  if (!is_own_origin(webkit_web_view_get_uri(shell->view))) return TRUE;
  if (!jsc_value_is_string(value)) return TRUE;
  g_autofree char* text = jsc_value_to_string(value);
  std::optional<PageCall> page_call = read_page_message(text, shell->key);
  if (!page_call) return TRUE;
  shell->loads.open(page_call->load);
  CommandCall call;
  call.reply = reply_once([shell, load = page_call->load, id = page_call->id,
                           held = hold_reply(message_reply, jsc_value_get_context(value))](
                              const Outcome& o) { post_reply(shell, load, id, held, o); });
  const ReplyRoute reply = call.reply;
  if (!page_call->error.empty()) {
    reply(Outcome::failure(page_call->error));
    return TRUE;
  }
  trace("call", page_call->name);
  call.name = std::move(page_call->name);
  call.args = std::move(page_call->args);
  const std::string name = call.name;
  // No call may end the host: whatever a handler throws answers the call.
  guard_call(name, reply, [&] {
    if (shell->config->on_call) shell->config->on_call();
    shell->commands->handle(std::move(call));
  });
  return TRUE;
}

std::string termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "The web content process crashed.";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "The web content process ran out of memory.";
    default:
      return "The web content process was ended.";
  }
}

void show_error_page(Shell* shell, const std::string& reason) {
  const auto folder = shell->builtins.file_scope;
  const std::string html = error_page_html(reason, folder ? folder->string() : std::string());
  shell->reloading_after_end = false;
  webkit_web_view_load_html(shell->view, html.c_str(), (std::string(kOrigin) + "/").c_str());
}

void load_start_page(Shell* shell);

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const std::string why = termination_reason(reason);
  std::fprintf(stderr, "%s\n", why.c_str());
  switch (shell->recovery.on_terminated(WebProcessRecovery::Clock::now())) {
    case RecoveryStep::reload:
      shell->reloading_after_end = true;
      load_start_page(shell);
      break;
    case RecoveryStep::show_error_page:
      show_error_page(shell, why + " It ended again right after the page was reloaded.");
      break;
    case RecoveryStep::give_up:
      break;
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (!shell->reloading_after_end ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return FALSE;
  }
  if (shell->recovery.on_reload_failed() == RecoveryStep::show_error_page) {
    show_error_page(shell, std::string("The page could not be loaded again: ") + error->message);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  trace("load", event == WEBKIT_LOAD_STARTED     ? "started"
                : event == WEBKIT_LOAD_COMMITTED ? "committed"
                : event == WEBKIT_LOAD_FINISHED  ? "finished"
                                                 : "redirected");
  if (event == WEBKIT_LOAD_COMMITTED) shell->loads.clear();
  if (event == WEBKIT_LOAD_FINISHED) shell->reloading_after_end = false;
}

// The program shows no browser chrome: no context menu (with its Reload,
// Back and the like) unless the developer switch asks for the inspector.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return !developer_tools_on();
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!is_own_origin(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->config->product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(shell->config->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), shell);
}

void set_window_icon(GtkWindow* window, const AppConfig& config) {
  if (!config.icon_rgba || config.icon_size <= 0) return;
  g_autoptr(GdkPixbuf) icon =
      gdk_pixbuf_new_from_data(config.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, config.icon_size,
                               config.icon_size, config.icon_size * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  gtk_window_set_default_icon(icon);
}

void load_start_page(Shell* shell) {
  const std::string& document = shell->config->window.start_document;
  const std::string start =
      std::string(kOrigin) + "/" + (document[0] == '/' ? document.substr(1) : document);
  webkit_web_view_load_uri(shell->view, start.c_str());
}

// The web context in the view's own profile folders, serving the embedded
// front end under the program's scheme.
WebKitWebContext* make_web_context(Shell& shell) {
  const AppConfig& config = *shell.config;
  const std::string data_dir =
      profile_dir(config.identifier, "XDG_STATE_HOME", ".local/state") + "/webview";
  const std::string cache_dir = profile_dir(config.identifier, "XDG_CACHE_HOME", ".cache");
  g_autoptr(WebKitWebsiteDataManager) data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_embedded_file, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  return context;
}

// A WebDriver session starts the program with WEBKIT_INSPECTOR_SERVER set;
// automation stays off otherwise. Answers whether it is on.
bool allow_automation(Shell& shell, WebKitWebContext* context) {
  if (std::getenv("WEBKIT_INSPECTOR_SERVER") == nullptr) return false;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  return true;
}

// The content manager that puts the bridge script into the program's own
// page and carries the page's messages to on_script_message.
WebKitUserContentManager* make_content_manager(Shell& shell) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bridge = page_bridge_script(shell.key, kMessageHandler);
  const std::string allowed_pattern = std::string(kOrigin) + "/*";
  const char* allow_list[] = {allowed_pattern.c_str(), nullptr};
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  g_signal_connect(content,
                   (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                         nullptr);
  return content;
}

// The web view with its settings, kept to the program's own page.
WebKitWebView* make_view(Shell& shell, WebKitWebContext* context, WebKitSettings* settings,
                         WebKitUserContentManager* content, bool automation) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "settings", settings, "user-content-manager", content,
                                            "is-controlled-by-automation", automation, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create_web_view), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  return view;
}

// Ctrl+Q and Ctrl+W close the window, the program's only one, which ends
// it; the window sees the keys before the page does. The page closes it the
// same way (window.close) for keys that reach it without passing the window.
gboolean on_window_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (key != GDK_KEY_q && key != GDK_KEY_w) return FALSE;
  gtk_window_close(GTK_WINDOW(widget));
  return TRUE;
}

void on_page_close(WebKitWebView*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->window) gtk_window_close(GTK_WINDOW(shell->window));
}

// The application's window around the view.
GtkWidget* make_window(Shell& shell, GtkApplication* application) {
  const WindowConfig& config = shell.config->window;
  GtkWidget* widget = gtk_application_window_new(application);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_widget_set_name(widget, config.label.c_str());
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorated);
  set_window_icon(window, *shell.config);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  g_signal_connect(widget, "key-press-event", G_CALLBACK(on_window_key), nullptr);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_page_close), &shell);
  // Closing the window removes it from the application, which then ends.
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Shell*>(data)->window = nullptr;
                   }),
                   &shell);
  return widget;
}

// Builds the web view and the window on the first activation, in start-up
// order, then loads the page.
void build_window(Shell& shell, GtkApplication* application) {
  trace("build window");
  g_autoptr(WebKitWebContext) context = make_web_context(shell);
  const bool automation = allow_automation(shell, context);
  g_autoptr(WebKitUserContentManager) content = make_content_manager(shell);
  g_autoptr(WebKitSettings) settings =
      configure_web_context(context, shell.config->window.gpu_compositing, developer_tools_on());
  shell.view = make_view(shell, context, settings, content, automation);
  shell.window = make_window(shell, application);
  trace("view and window made");

  load_start_page(&shell);
  trace("load asked");
  gtk_widget_show_all(shell.window);
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
  trace("window shown");
}

// The instance that runs the window starts: it takes what is its alone, or
// says why it cannot run and makes no window.
void on_startup(GApplication*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (!shell->config->start_primary) return;
  shell->refusal = shell->config->start_primary();
  if (!shell->refusal) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", shell->refusal->c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), shell->config->product_name.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void on_activate(GtkApplication* application, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->refusal) return;
  if (!shell->window) {
    build_window(*shell, application);
    return;
  }
  // A link opened from the browser usually comes without a launch time, and
  // an X11 window manager would then only mark the window as wanting
  // attention; the server's current time asks it to raise the window.
  GtkWindow* window = GTK_WINDOW(shell->window);
  GdkWindow* surface = gtk_widget_get_window(shell->window);
  if (surface && GDK_IS_X11_WINDOW(surface)) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
  } else {
    gtk_window_present(window);
  }
}

// Started (or raised) with feed links or files: queue them for the page, tell
// it, and bring the window to the front.
void on_open(GtkApplication* application, GFile** files, gint count, const gchar*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->refusal) return;
  for (gint k = 0; k < count; ++k) {
    g_autofree char* path = g_file_get_path(files[k]);
    g_autofree char* uri = g_file_get_uri(files[k]);
    if (path) {
      shell->open_requests.add_opml_file(path);
    } else if (auto address = feed_link_address(uri ? uri : "")) {
      shell->open_requests.add_feed(std::move(*address));
    } else {
      std::fprintf(stderr, "ignored an argument that is neither a feed link nor a file: %s\n",
                   uri ? uri : "");
    }
  }
  on_activate(application, shell);
  // Before the page has loaded there is nobody to tell; it takes the queue
  // when it starts.
  const std::string notice =
      "window.dispatchEvent(new Event('" + std::string(kOpenRequestEvent) + "'))";
  webkit_web_view_evaluate_javascript(shell->view, notice.c_str(),
                                      static_cast<gssize>(notice.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// The shell of this process, once run_shell has started it; only the main
// thread touches it.
Shell* running_shell = nullptr;

}  // namespace

std::optional<std::filesystem::path> take_opened_opml_file() {
  if (!running_shell) return std::nullopt;
  return running_shell->open_requests.take_opml_file();
}

Expected<void> run_shell(const AppConfig& config, std::vector<CommandList> commands) {
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  trace("shell start");
  if (!gtk_init_check(nullptr, nullptr))
    return Unexpected(std::string("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)"));
  // The X11 window class, which the desktop entry's StartupWMClass names.
  gdk_set_program_class(config.identifier.c_str());

  static Shell shell;  // lives as long as the process: replies may still arrive at exit
  running_shell = &shell;
  shell.config = &config;
  shell.key = random_key();
  shell.builtins = {config.product_name, config.version,
                    config.file_scope ? config.file_scope() : std::nullopt};
  commands.push_back(builtin_commands(shell.builtins, shell.open_requests));
  auto table = CommandBridge::make(commands, spawn_detached_task);
  if (!table) return Unexpected(table.error());
  shell.commands.emplace(std::move(*table));

  // Without a session bus GApplication runs as a lone instance.
  g_autoptr(GtkApplication) application =
      gtk_application_new(config.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(application, "startup", G_CALLBACK(on_startup), &shell);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &shell);
  g_signal_connect(application, "open", G_CALLBACK(on_open), &shell);
  std::vector<char*> argv{const_cast<char*>(config.identifier.c_str())};
  for (const std::string& argument : config.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int status =
      g_application_run(G_APPLICATION(application), static_cast<int>(argv.size() - 1), argv.data());
  if (shell.refusal) return Unexpected(*shell.refusal);
  if (status != 0) {
    return Unexpected(
        std::string("the command line was not understood or the instance did not start"));
  }
  return {};
}

}  // namespace quorvel
