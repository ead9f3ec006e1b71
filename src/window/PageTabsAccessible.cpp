// The page tabs as screen readers see them. Qt's own tab bar interface gives every tab the
// state of the whole bar, so the tab of a hidden page (setTabVisible(false)) is listed as
// visible and showing. Here it is invisible, the page shown is the selected tab, and a tab
// scrolled out of the bar is off screen. Children keep the tab bar's indices (tabs, then its
// scroll buttons): the bar's own focus and selection events name a tab by its index.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>

#include "window/Widgets.h"

namespace {

// A caption's text without its mnemonic marks ("&File" is read "File", "&&" is "&").
QString withoutMnemonics(const QString& caption) {
  QString text;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    text += caption[i];
  }
  return text;
}

class PageTab : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  PageTab(QTabBar* bar, int index) : bar_(bar), index_(index) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
  bool isValid() const override { return bar_ && index_ < bar_->count(); }
  QObject* object() const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::PageTab; }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    const QAccessible::State bar = parent()->state();
    s.disabled = bar.disabled || !bar_->isTabEnabled(index_);
    if (!shown()) {
      s.invisible = true;
      return s;
    }
    s.invisible = bar.invisible;
    s.offscreen = bar.offscreen || !bar_->rect().intersects(bar_->tabRect(index_));
    s.focusable = bar.focusable;
    s.selectable = true;
    s.selected = index_ == bar_->currentIndex();
    s.focused = s.selected && bar_->hasFocus();
    return s;
  }

  QRect rect() const override {
    if (!shown()) return {};
    const QRect tab = bar_->tabRect(index_);
    return {bar_->mapToGlobal(tab.topLeft()), tab.size()};
  }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    switch (t) {
      case QAccessible::Name: {
        const QString name = bar_->accessibleTabName(index_);
        return name.isEmpty() ? withoutMnemonics(bar_->tabText(index_)) : name;
      }
      case QAccessible::Description:
        return bar_->tabToolTip(index_);
      case QAccessible::Help:
        return bar_->tabWhatsThis(index_);
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(bar_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  // A hidden page cannot be chosen.
  QStringList actionNames() const override {
    if (!shown()) return {};
    return {pressAction()};
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && shown() && bar_->isTabEnabled(index_))
      bar_->setCurrentIndex(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  QTabBar* bar() const { return bar_.data(); }
  int index() const { return index_; }

 private:
  bool shown() const { return isValid() && bar_->isTabVisible(index_); }

  QPointer<QTabBar> bar_;
  int index_;
};

class PageTabList : public QAccessibleWidget {
 public:
  explicit PageTabList(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
  ~PageTabList() override {
    for (const QAccessible::Id id : std::as_const(tabs_))
      QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return bar()->count() + scrollButtons().size(); }

  QAccessibleInterface* child(int index) const override {
    if (index < 0) return nullptr;
    if (index < bar()->count()) {
      if (const QAccessible::Id id = tabs_.value(index))
        return QAccessible::accessibleInterface(id);
      // The registry owns the interface from here on; this list deletes it with itself.
      auto* tab = new PageTab(bar(), index);
      tabs_.insert(index, QAccessible::registerAccessibleInterface(tab));
      return tab;
    }
    const QList<QToolButton*> buttons = scrollButtons();
    const qsizetype button = index - bar()->count();
    return button < buttons.size() ? QAccessible::queryAccessibleInterface(buttons[button])
                                   : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (const auto* tab = dynamic_cast<const PageTab*>(child))
      return tab->bar() == bar() ? tab->index() : -1;
    const qsizetype button = scrollButtons().indexOf(qobject_cast<QToolButton*>(child->object()));
    return button < 0 ? -1 : bar()->count() + static_cast<int>(button);
  }

  QAccessibleInterface* focusChild() const override {
    if (!bar()->hasFocus() || bar()->currentIndex() < 0) return nullptr;
    return child(bar()->currentIndex());
  }

  // The bar is read by the page shown.
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || bar()->currentIndex() < 0) return QAccessibleWidget::text(t);
    const QString name = bar()->accessibleTabName(bar()->currentIndex());
    return name.isEmpty() ? withoutMnemonics(bar()->tabText(bar()->currentIndex())) : name;
  }

 private:
  QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
  // The arrows the bar shows when its tabs do not fit.
  QList<QToolButton*> scrollButtons() const {
    return bar()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
  }

  mutable QHash<int, QAccessible::Id> tabs_;
};

QAccessibleInterface* pageTabsAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("QTabBar") && object && object->isWidgetType())
    return new PageTabList(static_cast<QTabBar*>(object));
  return nullptr;
}

}  // namespace

void installPageTabsAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(pageTabsAccessible);
    return true;
  }();
  (void)installed;
}
