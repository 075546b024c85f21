#include "app/MainController.h"
#include "app/ApplicationDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(MainWindow, Loads)
{
    MainController controller;
    ASSERT_TRUE(controller.isLoaded());
}
