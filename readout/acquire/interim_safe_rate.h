// The fastest an axis may step and still be counted, judged from the
// longest time the sampler was away from the port while that axis moved:
// a phase must last two such times to be seen. A first figure, from the
// samplers' health counts since start.
#pragma once

// Steps per second for axis 0-2; 0 while nothing is known (the axis has
// not moved yet).
double interim_safe_step_rate(int axis);
