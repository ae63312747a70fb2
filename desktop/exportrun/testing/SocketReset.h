// Tests only: how the stand-in servers reset a connection.
#pragma once

#include <sys/socket.h>

// Makes the coming close of fd abortive, as a server resets a connection: a reset goes out in
// place of the stream's end, and whatever the system still held to send is dropped.
inline void PrepareReset(int fd) {
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}
