// A tab page that builds its controls the first time it is shown, so the window
// opens with only the page the user sees. Until then the page keeps what it was
// given in plain values and answers from them; once built, the controls hold it.
#pragma once

#include <QShowEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace app {

class LazyPage : public QWidget {
 public:
  explicit LazyPage(const char* objectName, QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QString::fromLatin1(objectName));
  }

  // Builds the controls now if they are not yet there. Pages call it before they
  // read their controls; tools that walk every control call it for every page.
  void ensureBuilt() {
    if (built_) {
      return;
    }
    built_ = true;
    // Built inside a container that is not yet on screen, so the controls start out
    // neither shown nor explicitly hidden, exactly as if built with the window; the
    // container then joins the page and is shown with it.
    auto* content = new QWidget;
    build(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    if (isVisible()) {
      content->show();
    }
  }
  bool isBuilt() const { return built_; }

 protected:
  // Creates the page's controls inside `content` and brings them in line with the
  // values the page holds.
  virtual void build(QWidget* content) = 0;

  void showEvent(QShowEvent* event) override {
    ensureBuilt();
    QWidget::showEvent(event);
  }

 private:
  bool built_ = false;
};

}  // namespace app
