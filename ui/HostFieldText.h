#pragma once

#include <QString>

// The host to ping from the host field's text: blanks around it, as a paste often brings, are
// dropped, and an IPv6 address in brackets, as written in a URL ("[::1]"), loses its brackets.
// Anything else is left as typed for name resolution to judge.
QString hostFromFieldText(const QString& text);
