/*
 * Fills the option pages of the main window with controls and then selects the pages shown first.
 * build_option_tabs takes the page widgets from MainWindow and passes each to its builder,
 * together with the shared settings and the shared OptionTabs. A builder installs a layout on its
 * page, lets the make_ helpers create controls for the matching settings, and stores the pointers
 * in OptionTabs for later users. The layouts make the page the parent of these controls, so
 * OptionTabs does not own them and its pointers are valid only while the page lives.
 */
#include "core/job_settings.h"
#include "ui/form_helpers.h"
#include "ui/main_window.h"
#include "ui/option_tabs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korva {

namespace {

constexpr int kPageMargin = 10;
constexpr int kIndent = 20;

// A caption with its field right below it, both set in under their check box.
QLayout* suffix_input(const QString& caption, QLineEdit* field)
{
    // This layout starts without a parent, so the caller must hand it to addLayout. Only then do
    // the label and the field become children of the page, to be shown and deleted with it.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(kIndent, 0, 0, 0);
    column->setSpacing(2);
    // AlignLeft keeps the label and the field at their preferred width instead of stretching them
    // across the column.
    column->addWidget(new QLabel(caption), 0, Qt::AlignLeft);
    column->addWidget(field, 0, Qt::AlignLeft);
    return column;
}

}  // namespace

void build_delay_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs)
{
    // Passing the page installs the layout on it. A widget takes only one layout, so a builder
    // must run once per page.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Delay before each file (sec)")));
    tabs.delay_cb = make_combo(settings.delay, 5);
    row->addWidget(tabs.delay_cb);
    // Takes the spare width, so the combo box stays next to its caption.
    row->addStretch(1);
    layout->addLayout(row);
    // Takes the spare height, which keeps the row at the top of the page.
    layout->addStretch(1);
}

void build_append_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs)
{
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    tabs.append_folder_cb =
        make_check_box(QStringLiteral("Append text to converted folder name"), settings.append_folder);
    tabs.folder_suffix_edit = make_line_edit(settings.folder_suffix);
    tabs.append_filename_cb =
        make_check_box(QStringLiteral("Append text to output file name"), settings.append_filename);
    tabs.filename_suffix_edit = make_line_edit(settings.filename_suffix);
    // Each check box shares a row with its text field: boxes in column 0, fields in column 1.
    grid->addWidget(tabs.append_folder_cb, 0, 0);
    grid->addWidget(tabs.folder_suffix_edit, 0, 1);
    grid->addWidget(tabs.append_filename_cb, 1, 0);
    grid->addWidget(tabs.filename_suffix_edit, 1, 1);

    // The risk comes from combining settings on two pages, so build_cleanup_tab puts the
    // counterpart of this warning on its own page.
    tabs.warning_label_append =
        make_info_label(QStringLiteral("warning_label_append"),
                        {QStringLiteral("⚠️ Warning: Disabling suffix options may cause DATA LOSS"),
                         QStringLiteral("if you have also selected Delete After Conversion Options.")});
    // Spanning both columns keeps the long text from widening column 0 and pushing the fields to
    // the right.
    grid->addWidget(tabs.warning_label_append, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // Row 3 is empty and takes all spare height, so rows 0 to 2 stay packed at the top. A new row
    // placed there needs the stretch moved below it.
    grid->setRowStretch(3, 1);
}

void build_skip_rules_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs)
{
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    tabs.skip_folder_words_edit = make_line_edit(settings.skip_folder_words);
    tabs.skip_file_words_edit = make_line_edit(settings.skip_file_words);
    grid->addWidget(new QLabel(QStringLiteral("Skip if folder name contains")), 0, 0);
    grid->addWidget(tabs.skip_folder_words_edit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Skip if file name contains")), 1, 0);
    grid->addWidget(tabs.skip_file_words_edit, 1, 1);
    // The heading spans both columns, as do the boxes below it, so that only the two captions
    // above set the width of column 0.
    grid->addWidget(new QLabel(QStringLiteral("Skip if all selected conditions are met:")), 2, 0, 1, 2);

    tabs.skip_if_hevc_cb = make_check_box(QStringLiteral("Skip if codec is HEVC"), settings.skip_if_hevc);
    tabs.skip_if_low_bitrate_cb =
        make_check_box(QStringLiteral("Skip if bitrate is low (<1.5 Mbps)"), settings.skip_if_low_bitrate);
    tabs.skip_if_same_resolution_cb =
        make_check_box(QStringLiteral("Skip if resolution won't change"), settings.skip_if_same_resolution);
    // Rows 0 to 2 are taken. The three boxes get rows 3, 4 and 5 in list order, which leaves row
    // at 6, an empty row that receives the stretch below. A box added to the list moves the
    // stretch down by itself.
    int row = 3;
    for (QCheckBox* box : {tabs.skip_if_hevc_cb, tabs.skip_if_low_bitrate_cb, tabs.skip_if_same_resolution_cb})
        grid->addWidget(box, row++, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
}

void build_cleanup_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs)
{
    // The page shows its parts in the order they are added to this layout, not in the order they
    // are created.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    tabs.warning_label_cleanup =
        make_info_label(QStringLiteral("warning_label_cleanup"),
                        {QStringLiteral("⚠️ Warning: Enabling Delete After Conversion options may cause DATA LOSS"),
                         QStringLiteral("if you have also unselected Append Folders.")});
    layout->addWidget(tabs.warning_label_cleanup);

    tabs.delete_original_cb =
        make_check_box(QStringLiteral("Delete original folder after successful conversion"), settings.delete_original);
    tabs.delete_input_file_cb =
        make_check_box(QStringLiteral("Delete input file after successful conversion"), settings.delete_input_file);
    tabs.delete_to_trash_cb =
        make_check_box(QStringLiteral("Move deleted files and folders to the trash instead of deleting them"),
                       settings.delete_to_trash);
    layout->addWidget(tabs.delete_original_cb);
    layout->addWidget(tabs.delete_input_file_cb);
    layout->addWidget(tabs.delete_to_trash_cb);
    layout->addSpacing(12);  // sets the rename options apart from the delete options

    tabs.cleanup_rename_files_cb = make_check_box(QStringLiteral("Remove suffixes from filenames (e.g. '_converted')"),
                                                  settings.cleanup_rename_files);
    tabs.cleanup_file_suffix_edit = make_line_edit(settings.cleanup_file_suffix_input, 40);
    tabs.cleanup_rename_folders_cb =
        make_check_box(QStringLiteral("Remove suffixes from folder names (e.g. '_converted')"),
                       settings.cleanup_rename_folders);
    tabs.cleanup_folder_suffix_edit = make_line_edit(settings.cleanup_folder_suffix_input, 40);
    layout->addWidget(tabs.cleanup_rename_files_cb);
    // addLayout takes ownership of the column and gives its label and field to the page.
    layout->addLayout(
        suffix_input(QStringLiteral("Filename suffixes to remove (comma-separated):"), tabs.cleanup_file_suffix_edit));
    layout->addWidget(tabs.cleanup_rename_folders_cb);
    layout->addLayout(suffix_input(QStringLiteral("Folder name suffixes to remove (comma-separated):"),
                                   tabs.cleanup_folder_suffix_edit));

    layout->addSpacing(15);
    tabs.run_cleanup_button = new QPushButton(QStringLiteral("🧹 Run Cleanup Now"));
    // The object name is what findChild and style sheet selectors match, so any such use has to
    // follow a change of this string.
    tabs.run_cleanup_button->setObjectName(QStringLiteral("run_cleanup_button"));
    layout->addWidget(tabs.run_cleanup_button, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

void build_option_tabs(MainWindow& window, JobSettings& settings, OptionTabs& tabs)
{
    // The pages must exist by now, so the window's create_widgets has to run first. With a null
    // page a builder's layout would belong to no widget and its controls would not appear in the
    // window.
    build_video_tab(window.video_page, settings, tabs);
    build_upscaling_tab(window.upscaling_page, settings, tabs);
    build_audio_tab(window.audio_page, settings, tabs);
    build_subtitles_tab(window.subtitles_page, settings, tabs);
    build_delay_tab(window.delay_page, settings, tabs);
    build_append_tab(window.append_page, settings, tabs);
    build_skip_rules_tab(window.skip_rules_page, settings, tabs);
    build_cleanup_tab(window.cleanup_page, settings, tabs);
    // setCurrentWidget can only select a page that is already a tab of that widget: video_page in
    // codec_tabs, delay_page in option_tabs.
    window.codec_tabs->setCurrentWidget(window.video_page);
    window.option_tabs->setCurrentWidget(window.delay_page);
}

}  // namespace korva
