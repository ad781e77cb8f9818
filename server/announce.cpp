// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server announcer: posts this server's description to a list service
// every ANNOUNCE_INTERVAL seconds from the service loop (libcurl multi, never
// blocking), so the service keeps the server listed while it runs.
#include <curl/curl.h>

#include "base/log.h"
#include "server/listservice.h"

constexpr long ANNOUNCE_TIMEOUT_MS = 5000; // one POST, connection included
constexpr long ANNOUNCE_MAX_ANSWER = 4096; // bytes of the service's answer kept (the rest is dropped)

struct AnnounceTransfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string body;   // the posted bytes (libcurl reads them in place)
    std::string answer; // the service's reply, cut at ANNOUNCE_MAX_ANSWER
    curl_slist* headers = nullptr;
};

void AnnounceTransferDeleter::operator()(AnnounceTransfer* t) const {
    std::unique_ptr<AnnounceTransfer> owned(t);
    if(t->multi && t->easy)
        curl_multi_remove_handle(t->multi, t->easy);
    if(t->easy)
        curl_easy_cleanup(t->easy);
    if(t->multi)
        curl_multi_cleanup(t->multi);
    curl_slist_free_all(t->headers);
}

namespace {

size_t keep_answer(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<AnnounceTransfer*>(user);
    size_t n = size * count;
    size_t room = ANNOUNCE_MAX_ANSWER - std::min<size_t>(t->answer.size(), ANNOUNCE_MAX_ANSWER);
    t->answer.append(data, std::min(n, room));
    return n;
}

std::unique_ptr<AnnounceTransfer, AnnounceTransferDeleter> announce_begin(const std::string& url, std::string body) {
    std::unique_ptr<AnnounceTransfer, AnnounceTransferDeleter> t(std::make_unique<AnnounceTransfer>().release());
    t->body = std::move(body);
    t->multi = curl_multi_init();
    t->easy = curl_easy_init();
    if(!t->multi || !t->easy)
        return nullptr;
    t->headers = curl_slist_append(nullptr, "Content-Type: application/json");
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ANNOUNCE_TIMEOUT_MS);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(t->body.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, keep_answer);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    if(curl_multi_add_handle(t->multi, e) != CURLM_OK)
        return nullptr;
    return t;
}

// Logs the end of one POST when the outcome differs from the last one.
void announce_report(Announcer& a, bool ok, const std::string& why) {
    if(a.reported && ok == a.last_ok)
        return;
    a.reported = true;
    a.last_ok = ok;
    if(ok)
        log_info("announced to %s", a.url.c_str());
    else
        log_warn("announce to %s failed: %s", a.url.c_str(), why.c_str());
}

// True when the running POST has ended (and is reported).
bool announce_finish(Announcer& a) {
    AnnounceTransfer& t = *a.transfer;
    int running = 0;
    curl_multi_perform(t.multi, &running);
    int left = 0;
    while(CURLMsg* m = curl_multi_info_read(t.multi, &left)) {
        if(m->msg != CURLMSG_DONE)
            continue;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if(m->data.result != CURLE_OK)
            announce_report(a, false, curl_easy_strerror(m->data.result));
        else if(status != 200)
            announce_report(a, false, "status " + std::to_string(status));
        else
            announce_report(a, true, {});
        return true;
    }
    return running == 0;
}

} // namespace

std::optional<std::string> announce_url(std::string_view value) {
    size_t scheme = value.starts_with("http://") ? 7 : value.starts_with("https://") ? 8 : 0;
    if(!scheme || value.size() <= scheme)
        return std::nullopt;
    for(char c : value)
        if(static_cast<unsigned char>(c) <= ' ' || c == 127)
            return std::nullopt;
    size_t slash = value.find('/', scheme);
    if(slash == scheme)
        return std::nullopt;
    std::string url(value);
    if(slash == std::string_view::npos)
        url += LISTSERVICE_ANNOUNCE_PATH;
    else if(slash + 1 == value.size())
        url += std::string_view(LISTSERVICE_ANNOUNCE_PATH).substr(1);
    return url;
}

void announce_poll(Announcer& a, const Server& server, double now) {
    if(a.url.empty())
        return;
    if(a.transfer) {
        if(!announce_finish(a))
            return;
        a.transfer.reset();
    }
    if(now < a.next)
        return;
    a.next = now + a.interval;
    a.transfer = announce_begin(a.url, listservice_announce_body(server));
    if(!a.transfer)
        announce_report(a, false, "cannot start an HTTP request");
}
