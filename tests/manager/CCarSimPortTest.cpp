#include "CCarSimPort.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

double Initial(const CCarSimPort& port) {
    double value = -99.0;
    EXPECT_TRUE(port.GetInitialData(&value));
    return value;
}

double Data(const CCarSimPort& port) {
    double value = -99.0;
    EXPECT_TRUE(port.GetData(&value));
    return value;
}

TEST(CCarSimPortTest, DoublePortStartsWithZeroCellsAndNoHandle) {
    const CCarSimPort port("speed", HLVR_PORT_OUT, HLVR_TYPE_DOUBLE);
    EXPECT_EQ(port.GetName(), "speed");
    EXPECT_EQ(port.GetDir(), HLVR_PORT_OUT);
    EXPECT_EQ(port.GetType(), HLVR_TYPE_DOUBLE);
    EXPECT_EQ(port.GetPortName(), "");
    EXPECT_EQ(port.GetSignalName(), "");
    EXPECT_EQ(port.GetSHM(), nullptr);
    EXPECT_NE(port.GetDataPtr(), nullptr);
    EXPECT_EQ(Initial(port), 0.0);
    EXPECT_EQ(Data(port), 0.0);
}

TEST(CCarSimPortTest, PortOfAnotherTypeHasNoCellsAndRefusesEveryValueOperation) {
    for (int type : {0, 1, 8, 10, -9}) {
        SCOPED_TRACE(type);
        double variable = 4.5;
        CCarSimPort port("p", HLVR_PORT_IN, static_cast<tHLVRPortType>(type), &variable);
        EXPECT_EQ(port.GetDataPtr(), nullptr);
        EXPECT_FALSE(port.SetDataPtr(&variable));
        EXPECT_EQ(port.GetDataPtr(), nullptr);
        EXPECT_FALSE(port.SetInitialData(&variable));
        EXPECT_FALSE(port.SetData(&variable));
        EXPECT_FALSE(port.ResetData());
        double out = 7.0;
        EXPECT_FALSE(port.GetInitialData(&out));
        EXPECT_FALSE(port.GetData(&out));
        EXPECT_EQ(out, 7.0);
        EXPECT_EQ(variable, 4.5);
    }
}

TEST(CCarSimPortTest, NullArgumentsAreRefusedAndChangeNothing) {
    double x = 1.0;
    CCarSimPort port("p", HLVR_PORT_IN, HLVR_TYPE_DOUBLE, &x);
    EXPECT_FALSE(port.SetDataPtr(nullptr));
    EXPECT_EQ(port.GetDataPtr(), &x);
    EXPECT_FALSE(port.SetInitialData(nullptr));
    EXPECT_FALSE(port.SetData(nullptr));
    EXPECT_FALSE(port.GetInitialData(nullptr));
    EXPECT_FALSE(port.GetData(nullptr));
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(Initial(port), 0.0);
}

TEST(CCarSimPortTest, BoundPortWorksOnTheCallersVariable) {
    double x = 2.0;
    CCarSimPort port("p", HLVR_PORT_OUT, HLVR_TYPE_DOUBLE);
    ASSERT_TRUE(port.SetDataPtr(&x));
    EXPECT_EQ(port.GetDataPtr(), &x);
    EXPECT_EQ(Data(port), 2.0);

    const double three = 3.0;
    ASSERT_TRUE(port.SetData(&three));
    EXPECT_EQ(x, 3.0);

    const double initial = -1.25;
    ASSERT_TRUE(port.SetInitialData(&initial));
    EXPECT_EQ(x, 3.0);
    ASSERT_TRUE(port.ResetData());
    EXPECT_EQ(x, -1.25);

    double y = 8.0;
    ASSERT_TRUE(port.SetDataPtr(&y));
    ASSERT_TRUE(port.SetData(&three));
    EXPECT_EQ(y, 3.0);
    EXPECT_EQ(x, -1.25);
}

TEST(CCarSimPortTest, UnboundPortKeepsItsValuesInItsOwnCells) {
    CCarSimPort port("p", HLVR_PORT_IN, HLVR_TYPE_DOUBLE);
    const double value = 6.5;
    const double initial = 1.5;
    ASSERT_TRUE(port.SetData(&value));
    ASSERT_TRUE(port.SetInitialData(&initial));
    EXPECT_EQ(Data(port), 6.5);
    EXPECT_EQ(*static_cast<double*>(port.GetDataPtr()), 6.5);
    ASSERT_TRUE(port.ResetData());
    EXPECT_EQ(Data(port), 1.5);
}

TEST(CCarSimPortTest, DestroyingABoundPortLeavesTheVariableAlone) {
    // Under AddressSanitizer a release of x (a heap cell here) would be reported.
    auto x = std::make_unique<double>(9.0);
    {
        CCarSimPort port("p", HLVR_PORT_OUT, HLVR_TYPE_DOUBLE, x.get());
        CCarSimPort copy(port);
        CCarSimPort assigned("q", HLVR_PORT_IN, HLVR_TYPE_DOUBLE);
        assigned = port;
    }
    EXPECT_EQ(*x, 9.0);
}

TEST(CCarSimPortTest, FourArgumentConstructorEqualsConstructionThenBinding) {
    double x = 5.0;
    const CCarSimPort bound("in", HLVR_PORT_IN, HLVR_TYPE_DOUBLE, &x);
    EXPECT_EQ(bound.GetName(), "in");
    EXPECT_EQ(bound.GetDir(), HLVR_PORT_IN);
    EXPECT_EQ(bound.GetType(), HLVR_TYPE_DOUBLE);
    EXPECT_EQ(bound.GetSHM(), nullptr);
    EXPECT_EQ(bound.GetDataPtr(), &x);
    EXPECT_EQ(Initial(bound), 0.0);

    const CCarSimPort unbound("in", HLVR_PORT_IN, HLVR_TYPE_DOUBLE, nullptr);
    EXPECT_NE(unbound.GetDataPtr(), nullptr);
    EXPECT_NE(unbound.GetDataPtr(), &x);
    EXPECT_EQ(Data(unbound), 0.0);
}

TEST(CCarSimPortTest, CopyOfABoundPortIsBoundToTheSameVariable) {
    double x = 1.0;
    CCarSimPort port("p", HLVR_PORT_OUT, HLVR_TYPE_DOUBLE, &x);
    const double initial = 4.0;
    port.SetInitialData(&initial);
    char handle = 'h';
    port.SetSHM(&handle);

    const CCarSimPort copy(port);
    EXPECT_EQ(copy.GetDataPtr(), &x);
    EXPECT_EQ(copy.GetSHM(), &handle);
    EXPECT_EQ(copy.GetName(), "p");
    EXPECT_EQ(copy.GetDir(), HLVR_PORT_OUT);
    EXPECT_EQ(Initial(copy), 4.0);

    // The copy's initial value is its own.
    const double other = -4.0;
    port.SetInitialData(&other);
    EXPECT_EQ(Initial(copy), 4.0);
}

TEST(CCarSimPortTest, CopyOfAnUnboundPortHasIndependentCells) {
    CCarSimPort port("p", HLVR_PORT_IN, HLVR_TYPE_DOUBLE);
    const double value = 2.5;
    const double initial = 0.5;
    port.SetData(&value);
    port.SetInitialData(&initial);

    CCarSimPort copy(port);
    EXPECT_NE(copy.GetDataPtr(), port.GetDataPtr());
    EXPECT_EQ(Data(copy), 2.5);
    EXPECT_EQ(Initial(copy), 0.5);

    const double changed = 11.0;
    copy.SetData(&changed);
    copy.SetInitialData(&changed);
    EXPECT_EQ(Data(port), 2.5);
    EXPECT_EQ(Initial(port), 0.5);
}

TEST(CCarSimPortTest, AssignmentReplacesEverythingAndSelfAssignmentChangesNothing) {
    double x = 3.0;
    CCarSimPort source("src", HLVR_PORT_OUT, HLVR_TYPE_DOUBLE, &x);
    CCarSimPort unbound("plain", HLVR_PORT_IN, HLVR_TYPE_DOUBLE);
    const double seven = 7.0;
    unbound.SetData(&seven);
    CCarSimPort noCells("none", HLVR_PORT_IN, static_cast<tHLVRPortType>(2));

    CCarSimPort target("target", HLVR_PORT_IN, HLVR_TYPE_DOUBLE);
    target = source;
    EXPECT_EQ(target.GetName(), "src");
    EXPECT_EQ(target.GetDir(), HLVR_PORT_OUT);
    EXPECT_EQ(target.GetDataPtr(), &x);

    target = unbound;
    EXPECT_EQ(target.GetName(), "plain");
    EXPECT_NE(target.GetDataPtr(), unbound.GetDataPtr());
    EXPECT_EQ(Data(target), 7.0);

    target = noCells;
    EXPECT_EQ(target.GetDataPtr(), nullptr);
    EXPECT_EQ(target.GetType(), static_cast<tHLVRPortType>(2));

    target = unbound;
    CCarSimPort& self = target;
    void* const before = target.GetDataPtr();
    target = self;
    EXPECT_EQ(target.GetDataPtr(), before);
    EXPECT_EQ(Data(target), 7.0);
}

TEST(CCarSimPortTest, SetNameRenamesThePort) {
    CCarSimPort port("old", HLVR_PORT_IN, HLVR_TYPE_DOUBLE);
    port.SetName("new");
    EXPECT_EQ(port.GetName(), "new");
}

}  // namespace
