// The exact portal flow: for one base portal, every portal a line of sight through it can reach.
#pragma once

// Work item k: the flow of entry k of the sorted portal list.
void RunPortalFlow(int k);
