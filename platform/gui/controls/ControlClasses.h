// Registers the system's own controls with the class registry, under their class ids.
#pragma once

void RegisterControlClasses();
