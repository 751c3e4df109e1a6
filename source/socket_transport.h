// Serves the protocol to one client on a UNIX-domain stream socket.
#ifndef SOCKET_TRANSPORT_H
#define SOCKET_TRANSPORT_H

// Creates the socket at `socket_path`, serves the first client that connects and returns the
// exit status: 1 after a set-up or allocation failure or a message that is too long,
// otherwise the result of closing the listening socket (0) once the client has gone.
int socket_main(const char *socket_path);

#endif  // SOCKET_TRANSPORT_H
