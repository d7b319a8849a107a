// Transactions group layer changes. Layers here never animate implicitly, so every change applies
// at once; the disable-actions flag is kept (and nests) so callers and tests can see it.
#pragma once

namespace animation {

class Transaction {
public:
    static void begin();
    // Ends the innermost transaction; a commit without a begin does nothing.
    static void commit();
    static void setDisableActions(bool disable);
    // The innermost transaction's flag; false outside any transaction.
    static bool disableActions();
    static int depthForTesting();
};

} // namespace animation
