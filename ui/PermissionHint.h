#pragma once

#include <QString>

// What the window says when the kernel lets it send no ICMP: the two ways to allow it, each as a
// command the user can paste into a terminal.
namespace PermissionHint {

// The two commands, one a line: the capability for the helper at helperPath, and the sysctl that
// opens ICMP datagram sockets to every group. What a "copy the fix" command puts on the clipboard.
QString fixCommands(const QString& helperPath);
// The same for the helper this program would run (IcmpHelper::locate).
QString fixCommands();

// The commands with a line that introduces them, for a tooltip or a message.
QString text(const QString& helperPath);
QString text();

} // namespace PermissionHint
