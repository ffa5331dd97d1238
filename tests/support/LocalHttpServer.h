/*
 * Gives a network client a real peer on the loopback interface. The constructor binds and starts a
 * thread that accepts one connection at a time, records its request and then answers and closes
 * it, or keeps it open, depending on the mode. The test shares the canned response and the request
 * list with that thread under a mutex, and the stop flag and answer delay as atomics. Set the
 * response before the client connects.
 */
#pragma once

// A tiny HTTP server on 127.0.0.1 for tests of network clients: it answers every request
// with one canned response, or holds the connection open without a word, or trickles an
// endless body. It listens on a free port, serves on one thread and stops (closing every
// connection) when it goes out of scope.

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trevanta::testing
{
    class LocalHttpServer
    {
    public:
        enum class Mode
        {
            Respond,      // send the response, then close
            NeverAnswer,  // accept and read, but never send anything
            Trickle       // send a 200 header, then 1 KiB every 100 ms for ever
        };

        explicit LocalHttpServer (Mode m = Mode::Respond) : mode (m)
        {
            listener = ::socket (AF_INET, SOCK_STREAM, 0);

            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            // Port 0 lets the system choose a free port; getsockname reads it back below.
            address.sin_port = 0;

            int yes = 1;
            ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

            if (::bind (listener, (sockaddr*) &address, sizeof (address)) == 0 && ::listen (listener, 8) == 0)
            {
                socklen_t length = sizeof (address);
                ::getsockname (listener, (sockaddr*) &address, &length);
                port = ntohs (address.sin_port);
                // port is set before the thread exists and then stays unchanged, so it needs no
                // lock. If bind or listen fails, no thread starts and isListening() stays false.
                server = std::thread ([this] { serve(); });
            }
        }

        ~LocalHttpServer()
        {
            // An idle thread sees the flag within its 20 ms poll, but a client gone silent in
            // mid-request can hold it for up to a second. Joining first keeps the listener open
            // for as long as the thread polls it.
            stopping = true;

            if (server.joinable())
                server.join();

            ::close (listener);
        }

        /** The whole response for Mode::Respond: status line, headers and body. */
        void setResponse (const std::string& raw)
        {
            const std::lock_guard<std::mutex> guard (lock);
            response = raw;
        }

        /** A response with the given status, content type and body. */
        void respondWith (int status, const std::string& body, const std::string& contentType = "application/json")
        {
            setResponse ("HTTP/1.1 " + std::to_string (status) + (status == 200 ? " OK" : " Not Found")
                         + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string (body.size())
                         + "\r\nConnection: close\r\n\r\n" + body);
        }

        /** Mode::Respond waits this long after a request before it answers. */
        void setAnswerDelay (int milliseconds)   { answerDelayMs = milliseconds; }

        /** http://127.0.0.1:<port> followed by the path. */
        juce::String address (const juce::String& path = "/wp-json/orvk/v1/latest") const
        {
            return "http://127.0.0.1:" + juce::String (port) + path;
        }

        /** The requests received so far (their header part). */
        std::vector<std::string> requests() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return received;
        }

        bool isListening() const noexcept   { return port != 0; }

    private:
        void serve()
        {
            // Holds the connections of the modes that do not close after a request, until the
            // server stops.
            std::vector<int> open;

            while (! stopping)
            {
                pollfd wait { listener, POLLIN, 0 };

                if (::poll (&wait, 1, 20) > 0)
                {
                    const int connection = ::accept (listener, nullptr, nullptr);

                    if (connection >= 0)
                    {
                        // The request is recorded before anything is sent, so a client that has
                        // its answer finds the request in requests().
                        readRequest (connection);

                        if (mode == Mode::Respond)
                        {
                            // Sleeping in 10 ms steps lets the destructor cut the delay short.
                            // Delays round up: 25 ms takes three steps.
                            for (int waited = 0; waited < answerDelayMs.load() && ! stopping; waited += 10)
                                std::this_thread::sleep_for (std::chrono::milliseconds (10));

                            std::string raw;
                            {
                                const std::lock_guard<std::mutex> guard (lock);
                                // Copied after the delay, so a response set in the meantime is the
                                // one sent, and the lock is not held while sending.
                                raw = response;
                            }
                            sendAll (connection, raw);
                            ::shutdown (connection, SHUT_RDWR);
                            ::close (connection);
                        }
                        else
                        {
                            if (mode == Mode::Trickle)
                                sendAll (connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");

                            open.push_back (connection);
                        }
                    }
                }

                // The unsigned subtraction stays right when the millisecond counter wraps.
                if (mode == Mode::Trickle && juce::Time::getMillisecondCounter() - lastTrickle >= 100)
                {
                    lastTrickle = juce::Time::getMillisecondCounter();
                    const std::string chunk (1024, ' ');

                    for (auto connection : open)
                        sendAll (connection, chunk);
                }
            }

            for (auto connection : open)
            {
                ::shutdown (connection, SHUT_RDWR);
                ::close (connection);
            }
        }

        // Reads up to the blank line that ends the header, but gives up when the peer closes or
        // sends nothing for a second. What came by then is recorded, even if it is empty. Body
        // bytes received together with the header stay in the text.
        void readRequest (int connection)
        {
            std::string request;
            char buffer[4096];

            while (request.find ("\r\n\r\n") == std::string::npos && ! stopping)
            {
                pollfd wait { connection, POLLIN, 0 };

                if (::poll (&wait, 1, 1000) <= 0)
                    break;

                const auto got = ::recv (connection, buffer, sizeof (buffer), 0);

                if (got <= 0)
                    break;

                request.append (buffer, (size_t) got);
            }

            const std::lock_guard<std::mutex> guard (lock);
            received.push_back (request);
        }

        // send may take just part of the data, so the loop goes on from what was sent.
        // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE,
        // which would by default end the test process.
        static void sendAll (int connection, const std::string& data)
        {
            size_t sent = 0;

            while (sent < data.size())
            {
                const auto n = ::send (connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);

                if (n <= 0)
                    return;

                sent += (size_t) n;
            }
        }

        const Mode mode;
        int listener = -1;
        int port = 0;
        std::atomic<bool> stopping { false };
        std::atomic<int> answerDelayMs { 0 };
        juce::uint32 lastTrickle = 0;
        // Guards response and received; mutable so that the const requests() can lock it.
        mutable std::mutex lock;
        std::string response;
        std::vector<std::string> received;
        std::thread server;
    };
}
