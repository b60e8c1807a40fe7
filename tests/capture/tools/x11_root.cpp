// The display tests' hold on the X server, without a toolkit:
//   capture_e2e_x11 pattern            sets a pattern without repeats as the root window's background and
//                                      stays connected until standard input closes (an X server forgets
//                                      its monitors and backgrounds when its last client goes)
//   capture_e2e_x11 grab X Y W H OUT   writes that rectangle of the root window as a binary PPM
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Packs three channels into a 0xRRGGBB value, each masked to 0..255 so larger sums wrap around;
// for example x = 10, y = 2 gives r = 76, g = 3 + 10 = 13, b = 130 ^ 22 = 148, that is 0x4C0D94.
unsigned long PatternPixel(int x, int y) {
    const unsigned long r = (unsigned long)(x * 7 + y * 3) & 0xFF;
    const unsigned long g = (unsigned long)(x / 3 + y * 5) & 0xFF;
    const unsigned long b = (unsigned long)((x * 13) ^ (y * 11)) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

// Needs a 24-bit default depth, because the pixels are written as 24-bit values into a 24-deep
// pixmap. Builds the picture on the client side, copies it into a server-side pixmap and makes
// that pixmap the root window's background.
int Pattern(Display* d) {
    const int screen = DefaultScreen(d);
    const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
    if (DefaultDepth(d, screen) != 24) {
        std::fprintf(stderr, "capture_e2e_x11: the screen is not 24 bits deep\n");
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    Pixmap pixmap = XCreatePixmap(d, root, unsigned(w), unsigned(h), 24);
    // Data is null and bytes_per_line is 0, so Xlib computes the row stride from the 32-bit
    // padding. The buffer allocated next is sized by that stride.
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, nullptr, unsigned(w), unsigned(h), 32, 0);
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(h)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) XPutPixel(image, x, y, PatternPixel(x, y));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
    XSetWindowBackgroundPixmap(d, root, pixmap);
    // Clearing the root window repaints it with the new background at once, rather than at its
    // next exposure.
    XClearWindow(d, root);
    // The line below is printed only after the server has processed every request, so a reader
    // that waits for "pattern set" finds the background already in place.
    XSync(d, False);
    std::printf("pattern set\n");
    // Standard output to a pipe is fully buffered; without this flush the waiting reader would not
    // see the line.
    std::fflush(stdout);
    char buf[64];
    // read returns 0 at end of input and -1 on error; either one ends the wait, and the connection
    // closes when the process exits.
    while (read(0, buf, sizeof(buf)) > 0) {}
    return 0;
}

int Grab(Display* d, int x, int y, int w, int h, const char* out) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "capture_e2e_x11: no image of %dx%d+%d+%d\n", w, h, x, y);
        return 1;
    }
    FILE* f = std::fopen(out, "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "capture_e2e_x11: cannot write %s\n", out);
        return 1;
    }
    // Binary PPM header (P6, width and height, maximum value 255), followed by three bytes per
    // pixel, row by row.
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            // Takes red from bits 16..23, green from bits 8..15 and blue from bits 0..7, the same
            // layout that PatternPixel writes.
            const unsigned long p = XGetPixel(image, col, row);
            const unsigned char rgb[3] = {(unsigned char)((p >> 16) & 0xFF), (unsigned char)((p >> 8) & 0xFF),
                                          (unsigned char)(p & 0xFF)};
            std::fwrite(rgb, 1, 3, f);
        }
    std::fclose(f);
    XDestroyImage(image);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The mode is chosen by the argument count: "pattern" alone, or "grab" with exactly five
    // operands; anything else prints the usage and exits with 2.
    const bool pattern = argc == 2 && std::strcmp(argv[1], "pattern") == 0;
    const bool grab = argc == 7 && std::strcmp(argv[1], "grab") == 0;
    if (!pattern && !grab) {
        std::fprintf(stderr, "usage: capture_e2e_x11 pattern | grab X Y W H OUT.ppm\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "capture_e2e_x11: no X display\n");
        return 1;
    }
    if (pattern) return Pattern(d);
    // atoi turns text that is not a number into 0.
    return Grab(d, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
}
