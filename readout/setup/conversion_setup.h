// The unit conversion box of an axis's master mode page: conversion off,
// inch to millimetre or millimetre to inch, held in the axis's `unit_mode`.
#pragma once

// 'x', 'y' or 'z'. Draws the box over the page and returns on Esc with the
// text window back at the whole 40-column screen; the caller redraws its page.
void conversion_setup(char axis);
