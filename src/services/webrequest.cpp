// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP fetch of one document over libcurl's multi interface: URL checks, the
// request shape, the body bound and the completion rules.
#include "services/webrequest.h"

#include <algorithm>
#include <cctype>

#include <curl/curl.h>

#include "base/log.h"

// Runs one HTTP GET through libcurl's multi interface without blocking the caller.
// web_request_start checks the URL, sets up the handles in a WebTransfer and attaches it to the
// request. Each web_request_poll then moves the transfer on, during which libcurl calls on_header
// and on_body, and finish settles the final status once libcurl reports the end. on_body appends
// straight into the request's own body string, so the request must outlive its transfer, and the
// transfer is dropped as soon as the request ends.
struct CurlEasyClose {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlMultiClose {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct CurlListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl keeps a raw pointer to this struct for both callbacks, so it must stay at one address
// while the easy handle lives; that is why it is allocated on the heap and handed over by pointer.
struct WebTransfer {
    // Destroyed in reverse order: the easy handle leaves the multi handle first.
    std::unique_ptr<CURLM, CurlMultiClose> multi;
    std::unique_ptr<CURL, CurlEasyClose> easy;
    std::unique_ptr<curl_slist, CurlListFree> headers;
    size_t max_body = 0;
    bool too_large = false;
    bool header_ended = false; // the blank line after the header arrived
    std::string* body = nullptr;
    ~WebTransfer() {
        if(multi && easy)
            curl_multi_remove_handle(multi.get(), easy.get());
        // Closing the easy handle here keeps the header list alive until libcurl is done with it.
        // Member destruction alone would free `headers` first, as it is declared after `easy`, and
        // libcurl does not copy that list.
        easy.reset();
        multi.reset();
    }
};

// Defined here because deleting the WebTransfer needs its full type, which the header only
// declares.
WebRequest::WebRequest() = default;
WebRequest::~WebRequest() = default;

namespace {

bool host_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<WebTransfer*>(user);
    size_t n = size * count;
    // The bound is inclusive and a chunk is taken whole or not at all: with a limit of 1000 and
    // 900 bytes held, 100 more fit but 101 end the fetch.
    if(t->body->size() + n > t->max_body) {
        // libcurl reports the abort as a plain write error, so this flag lets finish log the real
        // reason.
        t->too_large = true;
        return 0; // aborts the transfer
    }
    t->body->append(data, n);
    return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<WebTransfer*>(user);
    size_t n = size * count;
    // libcurl hands over one complete header line per call, so the blank line shows up as a lone
    // CRLF or LF.
    if((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n'))
        t->header_ended = true;
    return n;
}

// libcurl is set up once per process, on the first request (main thread).
bool curl_ready() {
    // The result is kept, so a failed set-up is not tried again and later requests fail too.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool configure(WebTransfer& t, const WebUrl& u, const std::string& url, const WebLimits& limits) {
    CURL* c = t.easy.get();
    bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    // Straight to the host: proxy variables of the environment would change
    // where the request goes and what it looks like.
    ok = ok && curl_easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.timeout_ms) == CURLE_OK;
    // This refuses a document whose announced length is too big before its body is read; on_body
    // covers responses that announce none.
    ok = ok && curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body)) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_HEADERDATA, &t) == CURLE_OK;
    // The request carries the Host line with its port and no other header
    // line ("Accept:" with no value removes libcurl's default one).
    std::string host_line = "Host: " + u.host + ":" + u.port;
    curl_slist* list = curl_slist_append(nullptr, host_line.c_str());
    // The list gets its owner before the second append. A failed append returns null but leaves
    // the first node allocated, and a successful one returns the same head.
    if(list)
        t.headers.reset(list);
    list = list ? curl_slist_append(list, "Accept:") : nullptr;
    ok = ok && list && curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.headers.get()) == CURLE_OK;
    return ok;
}

} // namespace

bool web_parse_url(std::string_view url, WebUrl& out) {
    out = WebUrl{};
    if(url.starts_with("http://")) {
        url.remove_prefix(7);
    } else if(url.starts_with("https://")) {
        url.remove_prefix(8);
        out.https = true;
    } else {
        return false;
    }
    size_t host_end = url.find_first_of(":/");
    std::string_view host = url.substr(0, host_end);
    if(host.empty() || host.size() >= 256)
        return false;
    for(char c : host)
        if(!host_char(c))
            return false;
    out.host = host;
    out.port = out.https ? "443" : "80";
    std::string_view rest = host_end == std::string_view::npos ? std::string_view{} : url.substr(host_end);
    if(rest.starts_with(':')) {
        size_t port_end = rest.find('/');
        // `rest` still begins with the colon, so the digits number one less than the slash
        // position: ":32880/x" has its slash at 6 and a 5-digit port.
        std::string_view port = rest.substr(1, port_end == std::string_view::npos ? port_end : port_end - 1);
        if(port.empty() || port.size() > 15)
            return false;
        for(char c : port)
            if(!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        out.port = port;
        rest = port_end == std::string_view::npos ? std::string_view{} : rest.substr(port_end);
    }
    // A space or control character would break up the request line the path is placed in.
    for(char c : rest)
        if(static_cast<unsigned char>(c) <= ' ' || c == 127)
            return false;
    out.path = rest;
    return true;
}

std::unique_ptr<WebRequest> web_request_start(std::string_view url, const WebLimits& limits) {
    WebUrl parts;
    if(!web_parse_url(url, parts)) {
        log_error("Cannot fetch '%.*s': not an http:// or https:// address",
                  static_cast<int>(url.size() > 300 ? 300 : url.size()), url.data());
        return nullptr;
    }
    if(!curl_ready()) {
        log_error("Cannot fetch %.*s: the HTTP library did not start", static_cast<int>(url.size()), url.data());
        return nullptr;
    }
    auto request = std::make_unique<WebRequest>();
    request->url = url;
    auto t = std::make_unique<WebTransfer>();
    t->multi.reset(curl_multi_init());
    t->easy.reset(curl_easy_init());
    t->max_body = limits.max_body;
    t->body = &request->body;
    // On failure `t` is destroyed before `request`, being declared later, so its body pointer does
    // not dangle while the handles close.
    if(!t->multi || !t->easy || !configure(*t, parts, request->url, limits) ||
       curl_multi_add_handle(t->multi.get(), t->easy.get()) != CURLM_OK) {
        log_error("Cannot fetch %s: the request could not be set up", request->url.c_str());
        return nullptr;
    }
    request->transfer = std::move(t);
    return request;
}

namespace {

WebStatus finish(WebRequest& r, CURLcode result) {
    WebTransfer& t = *r.transfer;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &r.status_code);
    char* type = nullptr;
    if(curl_easy_getinfo(t.easy.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        r.content_type.assign(type, std::min<size_t>(std::char_traits<char>::length(type), 255));
    bool too_large = t.too_large || result == CURLE_FILESIZE_EXCEEDED;
    bool header_ended = t.header_ended;
    size_t max_body = t.max_body;
    r.transfer.reset();
    if(too_large) {
        r.error = "the document is larger than " + std::to_string(max_body) + " bytes";
    } else if(result != CURLE_OK) {
        r.error = curl_easy_strerror(result);
    } else if(!header_ended) {
        r.error = "the response header does not end";
    } else if(r.status_code <= 0 || r.status_code >= 300) {
        r.error = "HTTP status " + std::to_string(r.status_code);
    } else {
        return r.status = WebStatus::Completed;
    }
    r.body.clear();
    return r.status = WebStatus::Failed;
}

} // namespace

WebStatus web_request_poll(WebRequest& r) {
    if(r.status != WebStatus::Pending || !r.transfer)
        return r.status;
    WebTransfer& t = *r.transfer;
    int running = 0;
    if(curl_multi_perform(t.multi.get(), &running) != CURLM_OK) {
        r.transfer.reset();
        r.error = "the HTTP library stopped";
        return r.status = WebStatus::Failed;
    }
    int left = 0;
    while(CURLMsg* m = curl_multi_info_read(t.multi.get(), &left))
        if(m->msg == CURLMSG_DONE && m->easy_handle == t.easy.get())
            return finish(r, m->data.result);
    return r.status;
}
