/*
 * Shows Qt's modal dialogs, so each call returns only once the user has answered. Opening and
 * saving share one routine that takes its settings from the caller's state, and that state or
 * colour is overwritten only on acceptance.
 */
#include "window/Prompts.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

QString toQtFilter(const QString& formFilter) {
  const QStringList parts = formFilter.split('|');
  QStringList filters;
  // Takes whole pairs only: "A|*.A|B" splits into three parts, so the loop stops at i = 2 and the
  // unpaired "B" is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // Qt separates the patterns inside the parentheses with spaces: "*.BMP;*.JPG" becomes "*.BMP
    // *.JPG".
    patterns.replace(';', ' ');
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return filters.join(QStringLiteral(";;"));
}

namespace {

QString suffixOf(const QString& defaultExt) {
  // The form stores "*.ZQP"; the dialog wants "ZQP".
  QString suffix = defaultExt;
  while (suffix.startsWith('*') || suffix.startsWith('.')) suffix.remove(0, 1);
  return suffix;
}

bool runFileDialog(QWidget* parent, FileDialogState& state, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(mode);
  // ExistingFile accepts only a file that is there, while saving must also allow a new name.
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  dialog.setNameFilter(toQtFilter(state.filter));
  dialog.setDefaultSuffix(suffixOf(state.defaultExt));
  // Preselects the last choice; this must precede exec() to have any effect.
  if (!state.fileName.isEmpty()) dialog.selectFile(state.fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  state.fileName = dialog.selectedFiles().constFirst();
  return true;
}

}  // namespace

void QtPrompts::information(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), text,
                  QMessageBox::Ok, parent);
  box.exec();
}

bool QtPrompts::confirmation(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  return box.exec() == QMessageBox::Yes;
}

bool QtPrompts::openFile(QWidget* parent, FileDialogState& dialog) {
  return runFileDialog(parent, dialog, QFileDialog::AcceptOpen);
}

bool QtPrompts::saveFile(QWidget* parent, FileDialogState& dialog) {
  return runFileDialog(parent, dialog, QFileDialog::AcceptSave);
}

bool QtPrompts::chooseColor(QWidget* parent, QColor& colour) {
  // Cancelling yields an invalid colour, which must not replace the caller's.
  const QColor chosen = QColorDialog::getColor(colour, parent);
  if (!chosen.isValid()) return false;
  colour = chosen;
  return true;
}

void QtPrompts::showModal(QDialog& dialog) { dialog.exec(); }
