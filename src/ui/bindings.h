#pragma once

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace korva {

class Setting;

// Two-way bindings between a control and a setting. A write to the setting,
// from any thread, shows in the control (on the control's thread); the user's
// change writes the setting. The observer goes away with the control.
void bind_combo_box(QComboBox* box, Setting& setting);  // also follows the setting's choice list
void bind_spin_box(QSpinBox* box, Setting& setting);
void bind_check_box(QCheckBox* box, Setting& setting);
void bind_line_edit(QLineEdit* edit, Setting& setting);
// One-way: the label shows the setting's text (a path beside its chooser).
void bind_label(QLabel* label, Setting& setting);

}  // namespace korva
