/*
 * Keeps the program's one presenter, settled on first use unless install_presenter() came earlier,
 * and passes key requests on to it.
 */
#include "platform/presenter.h"

#include "platform/keyboard.h"

namespace platform {

namespace {
struct Slot {
    // Kept apart from the pointer, because null is a valid choice and must not be made again.
    bool chosen = false;
    std::unique_ptr<Presenter> presenter;
};
Slot& slot() {
    static Slot s;
    return s;
}
}  // namespace

PresenterKind choose_presenter_kind() { return PresenterKind::none; }

std::unique_ptr<Presenter> make_presenter(PresenterKind) { return nullptr; }

void install_presenter(std::unique_ptr<Presenter> presenter) {
    slot().presenter = std::move(presenter);
    slot().chosen = true;
}

Presenter* current_presenter() {
    Slot& s = slot();
    if (!s.chosen) {
        s.chosen = true;
        s.presenter = make_presenter(choose_presenter_kind());
    }
    return s.presenter.get();
}

int wait_key() {
    Presenter* p = current_presenter();
    return p ? p->wait_key() : 0;
}

bool key_pending() {
    Presenter* p = current_presenter();
    // Agrees with wait_key(), which returns 0 at once when there is no presenter.
    return p ? p->key_pending() : true;
}

}  // namespace platform
