// Panels whose device behaviour is not wired yet: their controls exist and
// their slots are connected, but they send nothing.
#include "debugtool.h"

void DebugTool::stopFileServer() {}
void DebugTool::closeFileListWindow() {}

void DebugTool::on_pushButton_prev_track_clicked() {}
void DebugTool::on_pushButton_play_pause_clicked() {}
void DebugTool::on_pushButton_next_track_clicked() {}
void DebugTool::on_horizontalSlider_valueChanged(int) {}
void DebugTool::on_recv_audio_file_triggered(QString, quint32) {}
void DebugTool::on_pushButton_playlist_clear_clicked() {}
void DebugTool::on_pushButton_playlist_remove_clicked() {}
void DebugTool::on_pushButton_playlist_down_clicked() {}
void DebugTool::on_pushButton_playlist_up_clicked() {}
void DebugTool::on_pushButton_device_play_clicked() {}
void DebugTool::on_player_status_changed(int) {}

void DebugTool::on_pushButton_http_server_browser_clicked() {}
void DebugTool::on_pushButton_mini_http_server_start_clicked() {}
void DebugTool::on_pushButton_http_server_list_file_clicked() {}

void DebugTool::on_pushButton_record_start_clicked() {}
void DebugTool::on_pushButton_local_path_browser_clicked() {}

void DebugTool::on_pushButton_server_record_start_clicked() {}
void DebugTool::on_pushButton_record_server_path_clicked() {}
void DebugTool::on_record_client_recv_status(int) {}
void DebugTool::on_record_client_recv_readyRead() {}
void DebugTool::on_record_client_recv_logger(QString, QString) {}
void DebugTool::on_record_client_recv_audio_param(quint32, quint32, quint32) {}

void DebugTool::on_comboBox_left_channel_currentIndexChanged(int) {}
void DebugTool::on_comboBox_right_channel_currentIndexChanged(int) {}
void DebugTool::on_buttonGroup_audio_select_buttonClicked(int) {}

