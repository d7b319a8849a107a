// The feedback form's object. The application makes one for X at start-up; the form itself comes
// with the sharing screens.
#pragma once

#include <memory>

#include "core/FeedbackInterface.h"

namespace sharing {

class Feedback : public core::FeedbackInterface {
public:
    static std::shared_ptr<Feedback> create() { return std::shared_ptr<Feedback>(new Feedback); }

protected:
    Feedback() = default;
};

} // namespace sharing
