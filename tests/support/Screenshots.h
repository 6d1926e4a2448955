#pragma once
// The look-programs' one screenshot tool: pictures of windows go into the folder named by the
// program's first argument (else the current folder), each taken once the pending window events
// have run; a picture that cannot be saved is reported and makes the program's exit code 1.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdio>

namespace orv::test {

// The top-level window or the control inside one with this object name (reported when none has).
template <typename T>
T* FindControl(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name) return qobject_cast<T*>(top);
        if (T* w = top->findChild<T*>(name)) return w;
    }
    std::fprintf(stderr, "no control %s\n", name);
    return nullptr;
}

class Screenshots {
public:
    Screenshots(int argc, char** argv) : dir_(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()) {}

    // Lets the windows lay themselves out and paint.
    static void Settle() {
        for (int k = 0; k < 20; ++k) QApplication::processEvents();
    }

    // Saves `window` as <folder>/<name>; false (and reported) when it cannot.
    bool Save(QWidget* window, const QString& name) {
        Settle();
        const QString file = Path(name);
        if (window && window->grab().save(file)) return true;
        std::fprintf(stderr, "could not save %s\n", qPrintable(file));
        failed_ = true;
        return false;
    }

    // Saves the window with this object name.
    bool Save(const char* window, const QString& name) { return Save(FindControl<QWidget>(window), name); }

    QString Path(const QString& name) const { return dir_ + "/" + name; }
    const QString& Folder() const { return dir_; }
    // 0 when every picture was saved.
    int ExitCode() const { return failed_ ? 1 : 0; }

private:
    QString dir_;
    bool failed_ = false;
};

}  // namespace orv::test
