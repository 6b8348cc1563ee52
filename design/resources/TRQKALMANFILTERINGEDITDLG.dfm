object RqKalmanFilteringEditDlg: TRqKalmanFilteringEditDlg
  Left = 299
  Top = 211
  BorderStyle = bsDialog
  Caption = 'Редактор компонента "Калмановская фильтрация"'
  ClientHeight = 237
  ClientWidth = 441
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  object GroupBox1: TGroupBox
    Left = 8
    Top = 8
    Width = 425
    Height = 193
    Caption = 'Параметры фильтра'
    TabOrder = 5
    object Label1: TLabel
      Left = 80
      Top = 96
      Width = 84
      Height = 13
      Caption = 'Порядок фильта'
    end
    object Label2: TLabel
      Left = 8
      Top = 136
      Width = 144
      Height = 13
      Caption = 'Размер усредняющего окна'
    end
    object Exponent: TEdit
      Left = 176
      Top = 96
      Width = 57
      Height = 21
      TabOrder = 0
    end
    object SizeTeaching: TEdit
      Left = 176
      Top = 136
      Width = 57
      Height = 21
      TabOrder = 1
    end
  end
  object Apply: TButton
    Left = 32
    Top = 208
    Width = 89
    Height = 25
    Caption = 'Применить'
    TabOrder = 0
    OnClick = ApplyClick
  end
  object Cancel: TButton
    Left = 168
    Top = 208
    Width = 97
    Height = 25
    Caption = 'Отмена'
    TabOrder = 1
    OnClick = CancelClick
  end
  object RadioGroup2: TRadioGroup
    Left = 16
    Top = 24
    Width = 409
    Height = 57
    Caption = 'Режим работы'
    TabOrder = 2
  end
  object Recursive: TRadioButton
    Left = 24
    Top = 48
    Width = 193
    Height = 17
    Caption = 'Фильтр с бесконечной памятью'
    TabOrder = 3
  end
  object MovingAverage: TRadioButton
    Left = 248
    Top = 48
    Width = 169
    Height = 17
    Caption = 'Фильтр с конечной памятью'
    TabOrder = 4
  end
  object Help: TButton
    Left = 312
    Top = 208
    Width = 97
    Height = 25
    Caption = 'Справка'
    TabOrder = 6
    OnClick = HelpClick
  end
end
