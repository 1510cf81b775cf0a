#pragma once

// Runs every test with a QApplication. CI and gtest discovery have no display, so the offscreen
// platform is the default, and a fresh runtime folder keeps Qt quiet when running as root.
int runQtTests(int argc, char** argv);
