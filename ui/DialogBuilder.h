#pragma once

#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"

#include <QFont>
#include <QWidget>
#include <map>
#include <utility>
#include <vector>

class QDialog;
class QLabel;

// Creates a template's controls inside a dialog: caption, client size, every control at its
// template place with its text, frame, object name and accessible name and description, in
// template order, and every caption tied to the control it names (its buddy). Bind them
// afterwards with control<T>(id).
class DialogBuilder {
public:
    // The gap between a framed label's frame and its text, in pixels.
    static constexpr int FramedLabelIndent = 1;

    DialogBuilder(QDialog& dialog, const DialogTemplate& dialogTemplate);

    template <typename Widget> Widget* control(int id) const {
        const auto found = controls.find(id);
        return found == controls.end() ? nullptr : qobject_cast<Widget*>(found->second);
    }

    // The font the window shows its text in: the desktop's general font as the dialog has it,
    // never made smaller. The dialog units come from it, so every label text fits its control.
    QFont messageFont() const;

    // The width a label has for its text in one line.
    static int textRoom(const QLabel& label);

private:
    QWidget* createControl(const ControlTemplate& control, QDialog& dialog) const;
    // The dialog's size and every control's place from the current dialog units.
    void place();
    bool allTextsFit() const;

    QDialog& dialogWindow;
    const DialogTemplate& layoutTemplate;
    QFont textFont;
    DialogUnits dialogUnits;
    std::vector<std::pair<const ControlTemplate*, QWidget*>> placed;
    std::map<int, QWidget*> controls;
    std::vector<std::pair<const ControlTemplate*, QLabel*>> labels;
};

// Gives every widget below root the font, the one the dialog units were taken from.
void applyFont(QWidget& root, const QFont& font);
