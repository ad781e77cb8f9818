// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP fetch of one document: a non-blocking GET driven by libcurl's multi
// interface, advanced by polling once per frame, with a bound on the body and
// on the time it may take.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

enum class WebStatus { Pending, Completed, Failed };

struct WebLimits {
    size_t max_body = 4u << 20;     // bytes; a longer document fails the fetch
    long connect_timeout_ms = 5000; // until the TCP (and TLS) connection is up
    long timeout_ms = 20000;        // the whole transfer
};

// The parts of an endpoint URL: "http://" or "https://", a host of fewer than
// 256 characters (letters, digits, '.', '-', '_'), an optional port of at most
// 15 digits (default "80" or "443"), and the path from the first '/' on.
struct WebUrl {
    bool https = false;
    std::string host;
    std::string port;
    std::string path;
};
bool web_parse_url(std::string_view url, WebUrl& out);

struct WebTransfer; // libcurl handles of a running request

struct WebRequest {
    WebStatus status = WebStatus::Pending;
    long status_code = 0;     // from the response's status line
    std::string body;         // the response body
    std::string content_type; // the "Content-Type" header value, when present
    std::string url;
    std::string error;                     // why a failed request failed ("HTTP status 503", ...)
    std::unique_ptr<WebTransfer> transfer; // none once the request has ended
    WebRequest();
    ~WebRequest();
};

// Starts a GET of `url`. Plain http sends exactly the request line
// "GET <path> HTTP/1.0", the line "Host: <host>:<port>" and an empty line.
// None when the URL is malformed or the transfer cannot be set up (logged).
std::unique_ptr<WebRequest> web_request_start(std::string_view url, const WebLimits& limits = {});

// Advances the request without blocking; returns its status. A request stays
// completed or failed once it got there. Completed needs a status code below
// 300 (redirects are not followed); a failure keeps its reason in `error`,
// for the caller to log (a service retried every few seconds logs a
// repeated failure once).
WebStatus web_request_poll(WebRequest& request);
