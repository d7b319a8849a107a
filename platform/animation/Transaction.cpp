// A main-thread stack of transaction states.
#include "platform/animation/Transaction.h"

#include <vector>

#include "platform/foundation/RunLoop.h"

namespace animation {

namespace {
std::vector<bool>& stack()
{
    static std::vector<bool> s_stack;
    return s_stack;
}
}

void Transaction::begin()
{
    foundation::assertMainThread();
    // A nested transaction starts with the enclosing one's flag. Setting the flag inside changes
    // only the innermost entry, so commit() brings the outer value back.
    stack().push_back(stack().empty() ? false : stack().back());
}

void Transaction::commit()
{
    foundation::assertMainThread();
    if (!stack().empty())
        stack().pop_back();
}

void Transaction::setDisableActions(bool disable)
{
    foundation::assertMainThread();
    // Outside a transaction there is no entry to hold the flag, so the call is dropped.
    if (!stack().empty())
        stack().back() = disable;
}

bool Transaction::disableActions() { return !stack().empty() && stack().back(); }

int Transaction::depthForTesting() { return static_cast<int>(stack().size()); }

} // namespace animation
