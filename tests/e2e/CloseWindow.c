/* close-window WINDOW: asks an X11 window to close, as a window manager's
 * close button does (a WM_DELETE_WINDOW message), on a server that runs no
 * window manager. WINDOW is the window's id, decimal or 0x hexadecimal.
 * Status 0 once the message is sent. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

int main(int argc, char **argv)
{
    char *end = NULL;
    unsigned long window = argc == 2 ? strtoul(argv[1], &end, 0) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0' || window == 0) {
        fprintf(stderr, "usage: close-window WINDOW\n");
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "close-window: cannot reach the X server\n");
        xcb_disconnect(connection);
        return 1;
    }
    xcb_client_message_event_t message;
    memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = (xcb_window_t)window;
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, (xcb_window_t)window, XCB_EVENT_MASK_NO_EVENT,
                                                    (const char *)&message);
    xcb_generic_error_t *error = xcb_request_check(connection, sent);
    const int status = error == NULL && message.type != XCB_ATOM_NONE ? 0 : 1;
    if (error != NULL)
        fprintf(stderr, "close-window: no window %s (X error %d)\n", argv[1], error->error_code);
    free(error);
    xcb_disconnect(connection);
    return status;
}
