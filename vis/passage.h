// Passages: the portals seen through each pair of consecutive portals, and the flow guided by them.
#pragma once

void ReportPassageMemory();
void BuildPassages(int k);
void RunPassageFlow(int k);
