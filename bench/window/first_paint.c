/* Starts a program and times it from its launch to its first paint on the X display, as the X
 * server sees it: the first Damage report on any window the program creates at the top of the
 * screen. Then kills it and prints "<seconds> <peak RSS MB>".
 * Usage: zovt_first_paint <program> [arguments...]   (DISPLAY names the server) */
#define _GNU_SOURCE
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static void fail(const char *what)
{
    fprintf(stderr, "zovt_first_paint: %s\n", what);
    exit(1);
}

int main(int argc, char **argv)
{
    if (argc < 2)
        fail("usage: zovt_first_paint <program> [arguments...]");
    xcb_connection_t *x = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(x))
        fail("cannot open the display");
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(x, &xcb_damage_id);
    if (!damage || !damage->present)
        fail("the display has no Damage extension");
    free(xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), NULL));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    /* Checked, so that the watch is in place before the program starts. */
    if (xcb_request_check(x, xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &mask)))
        fail("cannot watch the screen's windows");

    const double launched = now();
    const pid_t child = fork();
    if (child < 0)
        fail("cannot fork");
    if (child == 0) {
        close(xcb_get_file_descriptor(x));
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }

    double painted = -1;
    struct pollfd watch = {xcb_get_file_descriptor(x), POLLIN, 0};
    while (painted < 0) {
        xcb_generic_event_t *event;
        while (painted < 0 && (event = xcb_poll_for_event(x))) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                /* A window's content can only be drawn once it is mapped and exposed, which takes
                 * the program more round trips than this one request. */
                const xcb_create_notify_event_t *created = (const xcb_create_notify_event_t *)event;
                xcb_damage_create(x, xcb_generate_id(x), created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(x);
            } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
                painted = now();
            }
            free(event);
        }
        if (xcb_connection_has_error(x))
            fail("lost the display");
        if (painted >= 0)
            break;
        int status;
        if (waitpid(child, &status, WNOHANG) == child)
            fail("the program ended before it painted");
        if (now() - launched > 60) {
            kill(child, SIGKILL);
            fail("no paint within 60 s");
        }
        poll(&watch, 1, 100);
    }

    kill(child, SIGKILL);
    struct rusage usage;
    int status;
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("cannot wait for the program");
    printf("%.6f %.1f\n", painted - launched, usage.ru_maxrss / 1024.0);
    xcb_disconnect(x);
    return 0;
}
