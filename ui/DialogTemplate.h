#pragma once

#include <span>

// The two dialog templates as data: every control with its id, kind, text and place in dialog
// units, in template order (which is also the creation and z order).
namespace ControlId {
constexpr int Unaddressed = -1;
constexpr int Ok = 1;
constexpr int StartButton = 1004;
constexpr int StopButton = 1005;
constexpr int SentLabel = 1007;
constexpr int TimeoutLabel = 1009;
constexpr int ChartViewer = 1010;
constexpr int HostEdit = 1011;
constexpr int MinLabel = 1012;
constexpr int StatusLabel = 1013;
constexpr int AvgLabel = 1014;
constexpr int MaxLabel = 1015;
constexpr int IntervalCombo = 1018;
constexpr int PacketSizeCombo = 1019;
constexpr int ChartScrollBar = 1022;
constexpr int AboutText = 1032;
constexpr int AboutIcon = 1040;
} // namespace ControlId

enum class ControlKind { Label, IconLabel, PushButton, Edit, ComboBox, ScrollBar, Chart };
enum class TextAlignment { Left, Right };
enum class Edge { None, Sunken, BlackFrame };

struct ControlTemplate {
    int id = ControlId::Unaddressed;
    ControlKind kind = ControlKind::Label;
    const char* text = "";
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    TextAlignment alignment = TextAlignment::Left;
    Edge edge = Edge::None;
    const char* objectName = "";
    // A caption names the control with this id: tied to it for assistive technology and aligned
    // with its text.
    int captionOf = ControlId::Unaddressed;
    // The widest text the control must show in full; the template text when null.
    const char* widestText = nullptr;
    // What a screen reader calls the control, and what it adds where the name is not enough.
    const char* accessibleName = nullptr;
    const char* description = nullptr;
};

struct DialogTemplate {
    const char* caption = "";
    int width = 0;
    int height = 0;
    std::span<const ControlTemplate> controls;

    // The control with this id; null when the template has none.
    const ControlTemplate* find(int id) const;
};

namespace DialogTemplates {
// Template 102, the main window.
const DialogTemplate& mainDialog();
// Template 100, the About box.
const DialogTemplate& aboutBox();
} // namespace DialogTemplates
