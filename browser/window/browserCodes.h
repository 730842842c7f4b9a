#pragma once

// The small integer codes the browser window's panes pass to each other. They travel unchanged
// between the sidebar, the content area, the folder tree and the tree model, so every pane names
// them from here. Append new constants at the end, one per line.

// Root status: what a tree root handed from the sidebar through the content area to the tree pane
// (and back from the tree model) asks for.
inline constexpr int rootStatusNewRoot = 1; // a new root: select its row
inline constexpr int rootStatusRememberedFolder = 2; // a root with a remembered folder to open
inline constexpr int rootStatusSameRoot = 3; // the same root again, or a reload
inline constexpr int rootStatusHistoryMove = 4; // a back or forward move
inline constexpr int rootStatusStopIndicator = 5; // stop the progress indicator
inline constexpr int rootStatusRevealPath = 8; // reveal a path
inline constexpr int rootStatusAfpFailed = 12; // connection to an AFP server failed
inline constexpr int rootStatusSmbFailed = 13; // connection to an SMB server failed
inline constexpr int rootStatusFtpFailed = 14; // connection to an FTP server failed

// Tree listing status: who started a listing of a node's children.
inline constexpr int treeListingByExpansion = 5; // the user's expansion (indicator shown)
inline constexpr int treeListingByCode = 6; // started by code
inline constexpr int treeListingByFind = 9; // the tree model's find-by-path
// Tree listing results.
inline constexpr int treeListingResultNothing = -3; // nothing to list
inline constexpr int treeListingResultCancelled = -2;
inline constexpr int treeListingResultNoChildren = 0; // the node cannot have children

// Open categories of the item views; 0 to 2 are also the application delegate's tab codes.
inline constexpr int openCategoryWindow = 0; // open in a window
inline constexpr int openCategoryTab = 1; // all in one tab
inline constexpr int openCategoryEachTab = 2; // each book in a tab of its own
inline constexpr int openCategoryEnterFolder = 3; // enter the folder

// Item view of the content area.
inline constexpr int itemViewCategoryGrid = 0; // thumbnail grid ("thumbnailView")
inline constexpr int itemViewCategoryList = 1; // list ("listView")

// What the right pane of a browser window shows.
inline constexpr int rightPaneContentArea = 0;
inline constexpr int rightPaneHistory = 1;
