#include "ui/DialogTemplate.h"

#include <array>

namespace {

using enum ControlKind;
using enum TextAlignment;

constexpr std::array mainControls{
    ControlTemplate{ControlId::Unaddressed, Label, "Interval (ms)", 196, 7, 47, 13, Left, Edge::None,
                    "intervalCaption"},
    ControlTemplate{ControlId::Unaddressed, Label, "Packet Size", 196, 24, 47, 12, Left, Edge::None,
                    "packetSizeCaption"},
    ControlTemplate{ControlId::StartButton, PushButton, "Start", 147, 4, 17, 14, Left, Edge::None,
                    "startButton"},
    ControlTemplate{ControlId::StopButton, PushButton, "Stop", 165, 4, 17, 14, Left, Edge::None,
                    "stopButton"},
    ControlTemplate{ControlId::SentLabel, Label, " 999999", 321, 6, 31, 12, Left, Edge::Sunken, "sentLabel"},
    ControlTemplate{ControlId::TimeoutLabel, Label, " 999999 (99.99%)", 397, 6, 64, 12, Left, Edge::Sunken,
                    "timeoutLabel"},
    ControlTemplate{ControlId::ChartViewer, Chart, "", 0, 39, 465, 173, Left, Edge::BlackFrame,
                    "chartViewer"},
    ControlTemplate{ControlId::HostEdit, Edit, "", 5, 5, 141, 13, Left, Edge::None, "hostEdit"},
    ControlTemplate{ControlId::StatusLabel, Label, " Status", 5, 22, 177, 13, Left, Edge::Sunken,
                    "statusLabel"},
    ControlTemplate{ControlId::IntervalCombo, ComboBox, "", 242, 5, 46, 12, Left, Edge::None,
                    "intervalCombo"},
    ControlTemplate{ControlId::ChartScrollBar, ScrollBar, "", 0, 215, 465, 11, Left, Edge::None,
                    "chartScrollBar"},
    ControlTemplate{ControlId::PacketSizeCombo, ComboBox, "", 242, 22, 46, 12, Left, Edge::None,
                    "packetSizeCombo"},
    ControlTemplate{ControlId::MinLabel, Label, " 0000", 321, 22, 22, 12, Left, Edge::Sunken, "minLabel"},
    ControlTemplate{ControlId::AvgLabel, Label, " 5555", 380, 22, 22, 12, Left, Edge::Sunken, "avgLabel"},
    ControlTemplate{ControlId::MaxLabel, Label, " 9999", 439, 22, 22, 12, Left, Edge::Sunken, "maxLabel"},
    ControlTemplate{ControlId::Unaddressed, Label, "Min", 299, 23, 20, 11, Right, Edge::None, "minCaption"},
    ControlTemplate{ControlId::Unaddressed, Label, "Avg", 358, 23, 20, 11, Right, Edge::None, "avgCaption"},
    ControlTemplate{ControlId::Unaddressed, Label, "Max", 417, 23, 20, 11, Right, Edge::None, "maxCaption"},
    ControlTemplate{ControlId::Unaddressed, Label, "Sent", 298, 7, 20, 12, Right, Edge::None, "sentCaption"},
    ControlTemplate{ControlId::Unaddressed, Label, "Timeout", 365, 7, 29, 12, Right, Edge::None,
                    "timeoutCaption"},
};

constexpr std::array aboutControls{
    ControlTemplate{ControlId::Ok, PushButton, "OK", 231, 130, 48, 14, Left, Edge::None, "okButton"},
    ControlTemplate{ControlId::AboutIcon, IconLabel, "", 254, 11, 20, 20, Left, Edge::None, "aboutIcon"},
    ControlTemplate{ControlId::AboutText, Label, "", 11, 8, 223, 37, Left, Edge::None, "aboutText"},
};

} // namespace

const DialogTemplate& DialogTemplates::mainDialog() {
    static const DialogTemplate dialog{"Kestrane Vardelo", 465, 226, mainControls};
    return dialog;
}

const DialogTemplate& DialogTemplates::aboutBox() {
    static const DialogTemplate dialog{"About Kestrane Vardelo", 289, 151, aboutControls};
    return dialog;
}
