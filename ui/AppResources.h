#pragma once

#include <QIcon>

// The program's icons from its compiled-in resources: 128 the application, 132 Start, 134 Stop.
namespace AppResources {
QIcon applicationIcon();
QIcon startIcon();
QIcon stopIcon();
} // namespace AppResources
