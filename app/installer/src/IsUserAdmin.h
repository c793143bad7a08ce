#pragma once

// Whether the user's access token lists the built-in Administrators group, enabled or not.
bool IsUserAdmin();
