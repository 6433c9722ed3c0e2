// How the way answers reach the page weighs on memory: a page is sent COUNT
// answers of BYTES of JSON each, one after the other, by one of seven ways (or none),
// and four seconds later the web process's and this (the UI) process's PSS
// and anonymous memory are printed.
//
//   answer_paths script-distinct|script-same|argument|fetch|message-reply|page-asks|page-fetches|
//                page-text COUNT BYTES
//
// script-distinct  a script holding the answer as a literal, new text each time
//                  (how the program answered before)
// script-same      the same, with the same text every time
// argument         one fixed function, the answer a string argument
//                  (webkit_web_view_call_async_javascript_function)
// fetch            one fixed script tells the page to fetch the answer from
//                  the window's own URI scheme (how the program answers)
// message-reply    the page asks by a script message and the answer comes back
//                  as the message's reply (WebKitScriptMessageReply)
// page-asks        the same, but the page itself asks for one answer after the
//                  other, as the program's page does: no script from this side
//                  at all, so what is left is the reply path's own share
// page-fetches     the page itself fetches one answer after the other from one
//                  address, with no script from this side
// page-text        no answers: the page itself shows COUNT short texts, one
//                  a frame, in one element (what an answer's change on screen
//                  costs the engine whichever way it came)
//
// Run under a display: bench/answer-paths.sh.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

const char kPage[] = R"(<!DOCTYPE html><html><body><p id="shown"></p><script>
let settled = 0;
// Settling touches no element: a changed text leaves a residue of its own
// in the engine (page-text shows it), the same whichever way answers come.
const settle = (id, value) => { settled++; window.lastLength = value.length; };
window.settleText = (id, text) => settle(id, JSON.parse(text));
window.askAnswer = async (id) => settleText(id, await window.webkit.messageHandlers.answers.postMessage(id));
window.fetchAnswer = async (id) => settle(id, await (await fetch('answers://page/' + id, { cache: 'no-store' })).json());
window.askAll = async (count) => { for (let k = 0; k < count; k++) await askAnswer(k); };
window.fetchAll = async (count) => { for (let k = 0; k < count; k++) await fetchAnswer('next'); };
window.showAll = async (count) => {
  const shown = document.getElementById('shown');
  for (let k = 0; k < count; k++) {
    shown.textContent = k + ': shown';
    await new Promise((r) => requestAnimationFrame(r));
  }
  window.webkit.messageHandlers.answers.postMessage(-1);
};
</script></body></html>)";

WebKitWebView* view;
std::string mode;
int count = 0;
std::size_t bytes = 0;
int sent = 0;
std::map<int, std::string> waiting;  // fetch: answers not yet fetched
void report();
int answered = 0;  // page-asks, page-fetches: answers handed out

// The page-driven ways: the report follows the last answer.
void answered_one() {
  if (++answered == count)
    g_timeout_add_seconds(
        4, [](gpointer) { return report(), G_SOURCE_REMOVE; }, nullptr);
}

// A list of items of about `bytes` of JSON; `k` makes each answer's text its own.
std::string answer(int k) {
  std::string text = "[";
  for (int item = 0; text.size() < bytes; ++item) {
    if (item) text += ",";
    text += R"({"id":"item-)" + std::to_string(item) + R"(","title":"Story )" +
            std::to_string(item) + " of answer " + std::to_string(k) + R"(","content":")";
    for (int j = 0; j < 400; ++j) text += static_cast<char>('a' + (j * 7 + item) % 26);
    text += "\"}";
  }
  return text + "]";
}

long kib(const std::string& rollup, const char* field) {
  std::ifstream in(rollup);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

void print(const char* who, const std::string& rollup) {
  std::printf("%-16s %5d × %8zu B  %-8s PSS %6.1f MiB, anonymous %6.1f MiB\n", mode.c_str(), count,
              bytes, who, kib(rollup, "Pss:") / 1024.0, kib(rollup, "Anonymous:") / 1024.0);
}

void report() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.find("WebKitWebProces") == std::string::npos) continue;
    if (std::atoi(line.c_str() + close + 4) == getpid())
      print("web", entry.path() / "smaps_rollup");
  }
  print("UI", "/proc/self/smaps_rollup");
  gtk_main_quit();
}

void send_next();

void sent_one(GObject*, GAsyncResult*, gpointer) { send_next(); }

void send_next() {
  if (mode == "page-asks" || mode == "page-fetches" || mode == "page-text") {
    const char* run = mode == "page-asks"      ? "askAll("
                      : mode == "page-fetches" ? "fetchAll("
                                               : "showAll(";
    const std::string script = run + std::to_string(count) + "); undefined;";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return;
  }
  if (sent == count) {
    g_timeout_add_seconds(
        4, [](gpointer) { return report(), G_SOURCE_REMOVE; }, nullptr);
    return;
  }
  const int k = sent++;
  std::string text = answer(mode == "script-same" ? 0 : k);
  if (mode == "argument") {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "id", g_variant_new_int32(k));
    g_variant_dict_insert_value(&arguments, "text", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(view, "settleText(id, text);", -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   nullptr, sent_one, nullptr);
    return;
  }
  std::string script;
  if (mode == "message-reply") {
    waiting[k] = std::move(text);
    script = "askAnswer(window.next = (window.next ?? -1) + 1); undefined;";
  } else if (mode == "fetch") {
    waiting[k] = std::move(text);
    script = "fetchAnswer(window.next = (window.next ?? -1) + 1); undefined;";
  } else {
    script = "settle(0, " + text + ");";  // the answer is parsed as script
  }
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, sent_one, nullptr);
}

gboolean answer_message(WebKitUserContentManager*, JSCValue* id, WebKitScriptMessageReply* reply,
                        gpointer) {
  const int k = jsc_value_to_int32(id);
  if (k < 0) {  // page-text: every text has been shown
    answered = count - 1;
    answered_one();
    return FALSE;
  }
  if (mode == "page-asks") waiting[k] = answer(k);
  g_autoptr(JSCValue) text = jsc_value_new_string(jsc_value_get_context(id), waiting[k].c_str());
  waiting.erase(k);
  webkit_script_message_reply_return_value(reply, text);
  if (mode == "page-asks") answered_one();
  return TRUE;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string* body = nullptr;
  const char* type = "text/html";
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/") {
    body = new std::string(kPage);
  } else if (mode == "page-fetches") {
    body = new std::string(answer(answered));
    type = "application/json";
    answered_one();
  } else {
    const int k = std::atoi(path.c_str() + 1);
    body = new std::string(std::move(waiting[k]));
    waiting.erase(k);
    type = "application/json";
  }
  g_autoptr(GBytes) data = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(data);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: %s script-distinct|script-same|argument|fetch|message-reply|page-asks|"
                 "page-fetches|page-text COUNT BYTES\n",
                 argv[0]);
    return 2;
  }
  mode = argv[1];
  count = std::atoi(argv[2]);
  bytes = std::strtoul(argv[3], nullptr, 10);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "answers", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "answers");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "answers");
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::answers",
                   G_CALLBACK(answer_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "answers",
                                                                         nullptr);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                      settings, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     // Answers start once the page has settled.
                     if (event == WEBKIT_LOAD_FINISHED)
                       g_timeout_add(
                           1500, [](gpointer) { return send_next(), G_SOURCE_REMOVE; }, nullptr);
                   }),
                   nullptr);
  webkit_web_view_load_uri(view, "answers://page/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
