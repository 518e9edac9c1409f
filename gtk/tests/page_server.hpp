// A small HTTP server for the engine tests: fixed pages (and media clips) on two origins
// (127.0.0.1 and localhost on one port), and files to download, served slowly when a test needs to
// watch one arrive.
#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere
{
// Serves fixed pages over HTTP/1.0 on every local address, one thread per connection, and files
// to download, as slowly as asked.
class PageServer
{
  public:
    using Pages = std::map<std::string, std::string>;
    // A file served as an attachment named `name`: `body` in pieces of `chunk` bytes (all at
    // once when 0) with `pause` after each. A client that goes away ends it.
    struct File
    {
        std::string name;
        std::string body;
        std::size_t chunk = 0;
        std::chrono::milliseconds pause{0};
    };
    using Files = std::map<std::string, File>;

    // On `port`, or on a free one when 0.
    explicit PageServer(Pages pages, Files files = {}, guint16 port = 0)
        : held_(std::make_shared<Held>())
    {
        held_->pages = std::move(pages);
        held_->files = std::move(files);
        service_ = g_threaded_socket_service_new(4);
        if (port == 0)
            port_ =
                g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, nullptr);
        else if (g_socket_listener_add_inet_port(G_SOCKET_LISTENER(service_), port, nullptr,
                                                 nullptr))
            port_ = port;
        // The pages go with the service, which a connection still being served keeps alive
        // past this object.
        g_signal_connect_data(
            service_, "run", G_CALLBACK(serve), new std::shared_ptr<Held>(held_),
            [](gpointer held, GClosure*) { delete static_cast<std::shared_ptr<Held>*>(held); },
            GConnectFlags{});
        g_socket_service_start(service_);
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    ~PageServer()
    {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
    }

    // The page at `path` on the first origin (127.0.0.1) or on the second (localhost). A page
    // whose text is "Location: <address>" redirects there.
    std::string first(const std::string& path) const { return origin("127.0.0.1") + path; }
    std::string second(const std::string& path) const { return origin("localhost") + path; }
    // The first and the second origin themselves.
    std::string firstOrigin() const { return origin("127.0.0.1"); }
    std::string secondOrigin() const { return origin("localhost"); }
    guint16 port() const noexcept { return port_; }
    // How many requests with `method` came for `path` so far (a POST is answered as a GET).
    int count(const std::string& method, const std::string& path) const
    {
        const std::lock_guard<std::mutex> hold(held_->lock);
        return static_cast<int>(
            std::count(held_->requests.begin(), held_->requests.end(), method + " " + path));
    }

    // The value of the header `name` (as "Accept-Language") in the last request for `path`;
    // empty when it had none or none came.
    std::string lastHeader(const std::string& path, const std::string& name) const
    {
        const std::lock_guard<std::mutex> hold(held_->lock);
        const auto found = held_->headers.find(path);
        if (found == held_->headers.end())
            return {};
        for (const std::string& line : found->second)
            if (line.size() > name.size() && line[name.size()] == ':' &&
                g_ascii_strncasecmp(line.c_str(), name.c_str(), name.size()) == 0)
            {
                const std::size_t start = line.find_first_not_of(' ', name.size() + 1);
                return start == std::string::npos ? std::string() : line.substr(start);
            }
        return {};
    }

  private:
    struct Held
    {
        Pages pages;
        Files files;
        std::mutex lock; // guards `requests` and `headers`, which the serving threads add to
        std::vector<std::string> requests;
        std::map<std::string, std::vector<std::string>> headers; // the last request's, a path
    };

    std::string origin(const char* host) const
    {
        return std::string("http://") + host + ":" + std::to_string(port_);
    }

    static gboolean serve(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                          gpointer held) noexcept
    {
        Held& server = **static_cast<std::shared_ptr<Held>*>(held);
        const Pages& pages = server.pages;
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        GDataInputStream* lines = g_data_input_stream_new(in);
        g_filter_input_stream_set_close_base_stream(G_FILTER_INPUT_STREAM(lines), FALSE);
        std::string method;
        std::string path;
        std::size_t bodySize = 0;
        std::vector<std::string> headers;
        for (bool first = true;; first = false)
        {
            gsize length = 0;
            char* line = g_data_input_stream_read_line(lines, &length, nullptr, nullptr);
            if (!line)
                break;
            const std::string text(line, length);
            g_free(line);
            if (first)
            {
                const auto start = text.find(' ') + 1;
                method = text.substr(0, start - 1);
                path = text.substr(start, text.find_first_of(" ?", start) - start);
            }
            if (!first && !text.empty() && text != "\r")
                headers.push_back(text.back() == '\r' ? text.substr(0, text.size() - 1) : text);
            if (g_ascii_strncasecmp(text.c_str(), "Content-Length:", 15) == 0)
                bodySize = std::strtoul(text.c_str() + 15, nullptr, 10);
            if (text.empty() || text == "\r")
                break;
        }
        // A form's body is read before the answer: closing with it unread would reset the
        // connection under the answer.
        std::string body(bodySize, '\0');
        gsize read = 0;
        g_input_stream_read_all(G_INPUT_STREAM(lines), body.data(), body.size(), &read, nullptr,
                                nullptr);
        g_object_unref(lines);
        {
            const std::lock_guard<std::mutex> hold(server.lock);
            server.requests.push_back(method + " " + path);
            server.headers[path] = std::move(headers);
        }
        if (const auto file = server.files.find(path); file != server.files.end())
        {
            sendFile(out, file->second);
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            return TRUE;
        }
        const auto page = pages.find(path);
        const std::string answer = page == pages.end() ? "not here" : page->second;
        const bool redirect = answer.rfind("Location: ", 0) == 0;
        const std::string response = std::string(page == pages.end() ? "HTTP/1.0 404 Not Found"
                                                 : redirect ? "HTTP/1.0 302 Found\r\n" + answer
                                                            : "HTTP/1.0 200 OK") +
                                     "\r\nContent-Type: " + contentType(path) +
                                     "\r\nCache-Control: no-store\r\n"
                                     "Content-Length: " +
                                     std::to_string(answer.size()) +
                                     "\r\nConnection: close\r\n\r\n" + answer;
        g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        return TRUE;
    }

    // Pages are HTML, but for the media clips a page may hold.
    static std::string contentType(const std::string& path)
    {
        const auto ends = [&](const char* end)
        { return path.size() >= 4 && path.compare(path.size() - 4, 4, end) == 0; };
        return ends(".mp4")   ? "video/mp4"
               : ends(".mp3") ? "audio/mpeg"
                              : "text/html; charset=utf-8";
    }

    static void sendFile(GOutputStream* out, const File& file)
    {
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Disposition: attachment; filename=\"" +
                                 file.name + "\"\r\nCache-Control: no-store\r\nContent-Length: " +
                                 std::to_string(file.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (!g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr))
            return;
        const std::size_t chunk = file.chunk ? file.chunk : file.body.size();
        for (std::size_t at = 0; at < file.body.size(); at += chunk)
        {
            const std::size_t size = std::min(chunk, file.body.size() - at);
            if (!g_output_stream_write_all(out, file.body.data() + at, size, nullptr, nullptr,
                                           nullptr) ||
                !g_output_stream_flush(out, nullptr, nullptr))
                return;
            std::this_thread::sleep_for(file.pause);
        }
    }

    std::shared_ptr<Held> held_;
    GSocketService* service_ = nullptr;
    guint16 port_ = 0;
};
} // namespace quillmere
