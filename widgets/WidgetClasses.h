#pragma once
// Registers the toolkit's classes with the interface-file class registry.
// Call once before loading interface files that use them; later calls do nothing.
void registerWidgetClasses();
