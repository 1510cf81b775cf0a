/*
 * Holds the controls of the main window and the About box as constant tables and hands each out as
 * a template with its size. DialogBuilder walks a table in order, creates one widget per entry and
 * keeps pointers to the entries, so the tables have to outlive it, which their static storage
 * ensures. A caption may stand before the control it names, since captions are tied only after the
 * whole table has been created. Entries are filled by position, so a field inserted in the middle
 * of ControlTemplate shifts the values after it.
 */
#include "ui/DialogTemplate.h"

#include <array>

namespace {

using enum ControlKind;
using enum TextAlignment;

// The accessible names and descriptions and the caption ties are not part of the look: they say
// what each control is to a screen reader.
constexpr std::array MainControls{
    ControlTemplate{ControlId::Unaddressed, Label, "Interval (ms)", 196, 7, 47, 13, Left, Edge::None,
                    "intervalCaption", ControlId::IntervalCombo},
    ControlTemplate{ControlId::Unaddressed, Label, "Packet Size", 196, 24, 47, 12, Left, Edge::None,
                    "packetSizeCaption", ControlId::PacketSizeCombo},
    ControlTemplate{ControlId::StartButton, PushButton, "Start", 147, 4, 17, 14, Left, Edge::None,
                    "startButton", ControlId::Unaddressed, nullptr, "Start", "Start Ping"},
    ControlTemplate{ControlId::StopButton, PushButton, "Stop", 165, 4, 17, 14, Left, Edge::None, "stopButton",
                    ControlId::Unaddressed, nullptr, "Stop", "Stop Ping"},
    // Sent grows past the template text: a long run counts seven digits.
    ControlTemplate{ControlId::SentLabel, Label, " 999999", 321, 6, 31, 12, Left, Edge::Sunken, "sentLabel",
                    ControlId::Unaddressed, " 9999999", "Sent", "requests counted"},
    ControlTemplate{ControlId::TimeoutLabel, Label, " 999999 (99.99%)", 397, 6, 64, 12, Left, Edge::Sunken,
                    "timeoutLabel", ControlId::Unaddressed, nullptr, "Timeout",
                    "requests without a reply, and their share in percent"},
    ControlTemplate{ControlId::ChartViewer, Chart, "", 0, 39, 465, 173, Left, Edge::BlackFrame, "chartViewer",
                    ControlId::Unaddressed, nullptr, "Round-trip time chart", nullptr},
    ControlTemplate{ControlId::HostEdit, Edit, "", 5, 5, 141, 13, Left, Edge::None, "hostEdit",
                    ControlId::Unaddressed, nullptr, "Host", "host name or address to ping"},
    ControlTemplate{ControlId::StatusLabel, Label, " Status", 5, 22, 177, 13, Left, Edge::Sunken,
                    "statusLabel", ControlId::Unaddressed, nullptr, "Status", nullptr},
    ControlTemplate{ControlId::IntervalCombo, ComboBox, "", 242, 5, 46, 12, Left, Edge::None, "intervalCombo",
                    ControlId::Unaddressed, nullptr, "Interval (ms)",
                    "milliseconds between echo requests, 10 to 5000"},
    ControlTemplate{ControlId::ChartScrollBar, ScrollBar, "", 0, 215, 465, 11, Left, Edge::None,
                    "chartScrollBar", ControlId::Unaddressed, nullptr, "Chart position",
                    "scrolls the chart through the run's time"},
    ControlTemplate{ControlId::PacketSizeCombo, ComboBox, "", 242, 22, 46, 12, Left, Edge::None,
                    "packetSizeCombo", ControlId::Unaddressed, nullptr, "Packet Size",
                    "bytes of echo data, 1 to 65500"},
    ControlTemplate{ControlId::MinLabel, Label, " 0000", 321, 22, 22, 12, Left, Edge::Sunken, "minLabel",
                    ControlId::Unaddressed, nullptr, "Minimum", "shortest round-trip time in milliseconds"},
    ControlTemplate{ControlId::AvgLabel, Label, " 5555", 380, 22, 22, 12, Left, Edge::Sunken, "avgLabel",
                    ControlId::Unaddressed, nullptr, "Average", "average round-trip time in milliseconds"},
    ControlTemplate{ControlId::MaxLabel, Label, " 9999", 439, 22, 22, 12, Left, Edge::Sunken, "maxLabel",
                    ControlId::Unaddressed, nullptr, "Maximum", "longest round-trip time in milliseconds"},
    ControlTemplate{ControlId::Unaddressed, Label, "Min", 299, 23, 20, 11, Right, Edge::None, "minCaption",
                    ControlId::MinLabel},
    ControlTemplate{ControlId::Unaddressed, Label, "Avg", 358, 23, 20, 11, Right, Edge::None, "avgCaption",
                    ControlId::AvgLabel},
    ControlTemplate{ControlId::Unaddressed, Label, "Max", 417, 23, 20, 11, Right, Edge::None, "maxCaption",
                    ControlId::MaxLabel},
    ControlTemplate{ControlId::Unaddressed, Label, "Sent", 298, 7, 20, 12, Right, Edge::None, "sentCaption",
                    ControlId::SentLabel},
    ControlTemplate{ControlId::Unaddressed, Label, "Timeout", 365, 7, 29, 12, Right, Edge::None,
                    "timeoutCaption", ControlId::TimeoutLabel},
};

// Fields left out at the end of an entry keep their defaults: no caption tie, no wider text, no
// accessible name or description. With a base of 6 by 13 pixels the icon's edges fall at 381 and
// 411 across and at 18 and 50 down, so it gets 30 by 32 pixels.
constexpr std::array AboutControls{
    ControlTemplate{ControlId::Ok, PushButton, "OK", 231, 130, 48, 14, Left, Edge::None, "okButton"},
    ControlTemplate{ControlId::AboutIcon, IconLabel, "", 254, 11, 20, 20, Left, Edge::None, "aboutIcon"},
    ControlTemplate{ControlId::AboutText, Label, "", 11, 8, 223, 37, Left, Edge::None, "aboutText"},
};

} // namespace

// Returns the first match in template order. Captions share the id Unaddressed, so asking the main
// dialog for -1 gives its first caption, not null.
const ControlTemplate* DialogTemplate::find(int id) const {
    // Taken by reference: the address returned must be that of the table's entry, not of a copy
    // that ends with the loop.
    for (const ControlTemplate& control : controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

// Built on the first call and kept until the program ends, so a DialogBuilder can hold the
// reference.
const DialogTemplate& DialogTemplates::mainDialog() {
    // The height is the scroll bar's lower edge, 215 + 11 = 226. Controls that do not span the
    // width end at 461 of 465 units; at a base width of 6 that is pixel 692 of 698, and the 6
    // pixels between are the right margin DialogBuilder passes to the value labels.
    static const DialogTemplate dialog{"Kestrane Vardelo", 465, 226, MainControls};
    return dialog;
}

const DialogTemplate& DialogTemplates::aboutBox() {
    // The OK button ends at 231 + 48 = 279 across and 130 + 14 = 144 down, which leaves margins of
    // 10 and 7 units.
    static const DialogTemplate dialog{"About Kestrane Vardelo", 289, 151, AboutControls};
    return dialog;
}
