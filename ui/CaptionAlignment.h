#pragma once

class QWidget;

// Moves every caption below root (a label with a buddy) up or down so that its text stands on
// the same baseline as the text of the control it names; its x, width and height stay. The
// fields centre their text vertically, so the caption takes the place of the field's text line.
// Call it again after a change of font.
void alignCaptionBaselines(QWidget& root);
