/* A pointer for tests on a headless wlroots desktop, which has no input device: a virtual pointer
 * (the seat gains a pointer, so clients get pointer events) driven by lines on standard input:
 *   move X Y      absolute position in the layout (extent given by --size W H)
 *   press | release | click | rclick
 *   sleep MS
 * It answers "ok" on standard output after each line, once the compositor has seen it. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global_add(void* data, struct wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(iface, wl_seat_interface.name) == 0 && seat == NULL)
        seat = wl_registry_bind(reg, name, &wl_seat_interface, 1);
    else if (strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(reg, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}
static void global_remove(void* data, struct wl_registry* reg, uint32_t name) {
    (void)data;
    (void)reg;
    (void)name;
}
static const struct wl_registry_listener listener = {global_add, global_remove};

static uint32_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

int main(int argc, char** argv) {
    unsigned w = 1280, h = 800;
    if (argc == 4 && strcmp(argv[1], "--size") == 0) {
        w = (unsigned)atoi(argv[2]);
        h = (unsigned)atoi(argv[3]);
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "test_pointer: no Wayland display\n");
        return 1;
    }
    struct wl_registry* reg = wl_display_get_registry(display);
    wl_registry_add_listener(reg, &listener, NULL);
    wl_display_roundtrip(display);
    if (manager == NULL) {
        fprintf(stderr, "test_pointer: the compositor has no virtual pointer\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* ptr = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("ready\n");
    char line[128];
    while (fgets(line, sizeof line, stdin) != NULL) {
        unsigned x = 0, y = 0, ms = 0;
        if (sscanf(line, "move %u %u", &x, &y) == 2) {
            zwlr_virtual_pointer_v1_motion_absolute(ptr, now_ms(), x, y, w, h);
            zwlr_virtual_pointer_v1_frame(ptr);
        } else if (strncmp(line, "press", 5) == 0 || strncmp(line, "release", 7) == 0) {
            zwlr_virtual_pointer_v1_button(ptr, now_ms(), BTN_LEFT, line[0] == 'p' ? 1 : 0);
            zwlr_virtual_pointer_v1_frame(ptr);
        } else if (strncmp(line, "click", 5) == 0) {
            zwlr_virtual_pointer_v1_button(ptr, now_ms(), BTN_LEFT, 1);
            zwlr_virtual_pointer_v1_frame(ptr);
            zwlr_virtual_pointer_v1_button(ptr, now_ms(), BTN_LEFT, 0);
            zwlr_virtual_pointer_v1_frame(ptr);
        } else if (strncmp(line, "rclick", 6) == 0) {
            zwlr_virtual_pointer_v1_button(ptr, now_ms(), BTN_RIGHT, 1);
            zwlr_virtual_pointer_v1_frame(ptr);
            zwlr_virtual_pointer_v1_button(ptr, now_ms(), BTN_RIGHT, 0);
            zwlr_virtual_pointer_v1_frame(ptr);
        } else if (sscanf(line, "sleep %u", &ms) == 1) {
            usleep(ms * 1000u);
        }
        wl_display_roundtrip(display);
        printf("ok\n");
    }
    zwlr_virtual_pointer_v1_destroy(ptr);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
