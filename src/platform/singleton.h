#pragma once
// The one instance of a window (or of the application object, or the menu bar), made on
// first use and reached through one accessor, written out in full at every use:
//
//     class DotWindow : public Form, public SingleInstance<DotWindow> {
//         Q_OBJECT
//         friend SingleInstance<DotWindow>;      // makes it through the protected constructor
//     public:
//         void Event_Open();                     // run once, right after construction
//     protected:
//         DotWindow();                           // builds the window hidden
//     };
//
//     DotWindow::instance().PlotDotTracings();   // makes it on first use
//     if (DotWindow::exists()) ...               // without making it
//
// A class without an open handler says so: SingleInstance<Menu, OnFirstUse::Construct>.
// The instance is known before its open handler runs, so that handler (and whatever it
// calls) may use instance() again. Deleting the object forgets it; the next accessor call
// makes a fresh one. Tests delete every instance between suites (destroyAll) so that each
// suite meets the program as freshly started.
#include <utility>
#include <vector>

enum class OnFirstUse { Construct, ConstructAndOpen };

namespace SingleInstances {

// Deletes every instance made through SingleInstance, the newest first.
void destroyAll();

namespace Detail {
using Destroyer = void (*)();
inline std::vector<Destroyer>& destroyers()
{
    static std::vector<Destroyer> list;
    return list;
}
} // namespace Detail

} // namespace SingleInstances

template <class T, OnFirstUse Use = OnFirstUse::ConstructAndOpen>
class SingleInstance {
public:
    static T& instance()
    {
        if (!s_instance) {
            s_instance = new T();
            SingleInstances::Detail::destroyers().push_back(&destroyInstance);
            if constexpr (Use == OnFirstUse::ConstructAndOpen)
                s_instance->Event_Open();
        }
        return *s_instance;
    }
    static bool exists() { return s_instance != nullptr; }
    // Deletes the instance, if there is one.
    static void destroyInstance()
    {
        T* t = s_instance;
        if (!t)
            return;
        static_cast<SingleInstance*>(t)->forgetInstance();
        delete t;
    }

protected:
    SingleInstance() = default;
    ~SingleInstance() { forgetInstance(); }
    // Forgets this object without deleting it, so the next accessor call makes a fresh
    // one: a window closed while a call on it still runs deletes itself once that call
    // has unwound.
    void forgetInstance()
    {
        if (static_cast<SingleInstance*>(s_instance) != this)
            return;
        s_instance = nullptr;
        std::erase(SingleInstances::Detail::destroyers(), &destroyInstance);
    }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    inline static T* s_instance = nullptr;
};

inline void SingleInstances::destroyAll()
{
    auto& list = Detail::destroyers();
    while (!list.empty()) {
        const Detail::Destroyer destroy = list.back();
        // The instance's destructor takes its own entry off the list.
        destroy();
        std::erase(list, destroy);
    }
}
