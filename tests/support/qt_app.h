// One QApplication for a test program, made at the first call and never destroyed (Qt's own globals,
// such as the input devices, must not outlive it at exit). The platform comes from the test's
// environment (offscreen, or the X server of scripts/with-xvfb.sh).
#pragma once

#include <QApplication>

namespace qltest {

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "qinglan-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace qltest
