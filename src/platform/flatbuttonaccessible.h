#pragma once

// Makes every FlatButton speak to assistive technology as a push button: named by its accessible name,
// else its tooltip, else its caption, and pressed through the same key path as the keyboard.
// Safe to call more than once.
void installFlatButtonAccessibility();
