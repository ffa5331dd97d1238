#pragma once

// A test's own end of the instance socket: connected, with every later send and receive on it
// bounded, so that an instance that stops answering fails the test instead of holding it.

#include <juce_core/juce_core.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace trevanta::testing
{
    /** A stream socket connected to the socket file, whose sends and receives give up after
        waitMs; -1 when nobody accepts the connection. */
    inline int connectToLocalSocket (const juce::File& socketFile, int waitMs = 10000)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);

        const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;

        const timeval limit { waitMs / 1000, (waitMs % 1000) * 1000 };
        if (::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit)) != 0
            || ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit)) != 0
            || ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (fd);
            return -1;
        }
        return fd;
    }
}
