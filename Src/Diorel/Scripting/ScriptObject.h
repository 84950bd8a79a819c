#pragma once
// Polymorphic base of the engine objects that scripts hold by reference.
// Maths values (vectors, quaternions, matrices) are not script objects.
#include <memory>
#include <string>
#include <string_view>

namespace BV::Diorel {

namespace Scripting {
class Binder;
}

class ScriptObject {
public:
    // Each class with a type name of its own declares its own constant of this name.
    static constexpr std::string_view typeNameString = "ScriptObject.ScriptObject";

    virtual ~ScriptObject();

    // True for the own type name and the names of the declared type parents.
    // (isTypeName to some components' code.)
    virtual bool isOfType(std::string_view typeName) const;
    virtual std::string toString() const;
    virtual std::string_view getTypeName() const;
    // Scripts hold this object weakly when true (objects the scene may destroy).
    virtual bool shouldUseWeakPtr() const;
    // The demangled dynamic class name without its namespaces or enclosing classes.
    std::string getShortClassName() const;

    // The script method "isOfType": old type names are first turned into the
    // current ones by the alias resolver the type factory installs.
    bool isWithAlias(std::string_view typeName) const;

    using AliasResolver = std::string (*)(const std::string& name);
    static void setAliasResolver(AliasResolver resolver);

    // The script class "ScriptObject": "toString" (internal level),
    // "getTypeName" and "isOfType" (public).
    static void bindScript(Scripting::Binder& binder);

    // Keeps the lens's budget share (Scripting::NativeBudget) for this object,
    // given back when the object is destroyed.
    void holdBudgetShare(std::shared_ptr<const void> share) { budgetShare_.share = std::move(share); }
    bool holdsBudgetShare() const { return budgetShare_.share != nullptr; }

private:
    // A copy is another object, which took no share of the budget.
    struct BudgetShare {
        BudgetShare() = default;
        BudgetShare(const BudgetShare&) {}
        BudgetShare& operator=(const BudgetShare&) { return *this; }
        std::shared_ptr<const void> share;
    };
    BudgetShare budgetShare_;
};

}  // namespace BV::Diorel
