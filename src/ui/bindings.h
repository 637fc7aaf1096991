#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QRadioButton;
class QSlider;
class QSpinBox;
class QWidget;

namespace korva {

class Setting;

// Two-way bindings between a control and a setting. A write to the setting,
// from any thread, shows in the control (on the control's thread); the user's
// change writes the setting. The observer goes away with the control.

// Also follows the setting's choice list. A value the list does not hold (a
// model name instead of its display name, a profile's 640x480) selects no entry
// and is shown as the box's text all the same.
void bind_combo_box(QComboBox* box, Setting& setting);

void bind_spin_box(QSpinBox* box, Setting& setting);
void bind_check_box(QCheckBox* box, Setting& setting);
void bind_line_edit(QLineEdit* edit, Setting& setting);
// Radio buttons that each stand for one value; they form one exclusive group
// wherever they sit in the layout. The group is owned by `parent`.
QButtonGroup* bind_radio_group(QObject* parent, const QList<QPair<QRadioButton*, QString>>& buttons, Setting& setting);
// A slider whose positions are `steps_per_unit` per unit of the setting, so it
// moves between whole numbers; a whole-number setting reads the lower one.
// A write from code moves the slider only when the value it shows differs.
void bind_slider(QSlider* slider, Setting& setting, int steps_per_unit = 1);
// Runs `show` now and, on `widget`'s thread, after every write of `setting`
// for as long as the widget lives (for displays that are not plain bindings).
void follow_setting(QWidget* widget, Setting& setting, std::function<void()> show);
// One-way: the label shows the setting's text (a path beside its chooser).
void bind_label(QLabel* label, Setting& setting);

}  // namespace korva
