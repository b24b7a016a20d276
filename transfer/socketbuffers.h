#pragma once

// Socket buffer sizes from the bandwidth settings. The kernel grows a TCP socket's
// buffers by itself as a connection needs them, up to a ceiling of its own; a size set
// by hand stops that growth for the socket's life. On the loopback a 64 KiB send buffer
// cost a fifth of an FTP upload's pace, and on a link of 50 ms it would hold a
// connection to about 2.6 MB/s. So a configured size is taken as the least the socket
// should have: it is set only when it gives more than the kernel would grow to.
class SocketBuffers
{
public:
    enum class Side { Send, Receive };

    // Whether a configured size is to be set on a socket. requested <= 0: never.
    // autoCeiling: how far the kernel grows the buffer by itself (0: unknown, so the
    // size is set). coreMax: the most a program may set (0: unknown); the kernel cuts a
    // larger request down to it.
    static bool applies(int requested, int autoCeiling, int coreMax);

    // This system's figures for a side, in the units a program sets (0 where they cannot
    // be read).
    static int autoCeiling(Side side);
    static int coreMax(Side side);

    // applies() with this system's figures, read once per process.
    static bool appliesHere(Side side, int requested);
};
